// The interaction function types known to the run-input reader and the tools.
//
// Function types are numbered by their place in this table; run-input files
// name them by number or by short name. The field list says how many values
// a parameter type of that function takes and in which order they sit in
// kvs_params ('r' real, 'i' int).
#include <string_view>

#include "kvs.h"

namespace {

// Gives the reader and the tools one constant table that maps a function type number to its names,
// atom count, field list and flags. The short aliases here only feed the flags column, and each
// row carries at most one of them, or 0 for no class. The table comes first because the checks
// below it walk every row during compilation, so a row the reader could not handle stops the build
// and no check runs in the program.
constexpr unsigned kBond = KVS_IF_BOND;
// The flag can't be inferred from the atom count: SETTLE and VSITE2 also list three atoms but
// belong to other classes.
constexpr unsigned kAngle = KVS_IF_ANGLE;
// This flag doesn't promise four atoms, since CMAP carries it with five; take the size from
// nratoms.
constexpr unsigned kDihedral = KVS_IF_DIHEDRAL;
constexpr unsigned kConstraint = KVS_IF_CONSTRAINT;
// The atom count of these rows includes the site itself: VSITE2 is built between two atoms and
// lists 3, VSITE4 from four and lists 5.
constexpr unsigned kVsite = KVS_IF_VSITE;
constexpr unsigned kRestraint = KVS_IF_RESTRAINT;
constexpr unsigned kNonbonded = KVS_IF_NONBONDED;
// Rows with this flag have no atoms and an empty field list.
constexpr unsigned kEnergy = KVS_IF_ENERGY;

}  // namespace

// A row's position is its number in run-input files and its index into ilist, so inserting or
// moving a row changes what existing files mean; the numbers in the row comments are not checked.
// constexpr lets the static_assert below read the table, while extern "C" keeps the symbol
// external as kvs.h declares it. A list line holds the parameter type and then nratoms atoms, so
// an ANGLE line has 1 + 3 = 4 fields.
extern "C" constexpr kvs_ifunc interaction_function[KVS_NR_FUNCTYPES] = {
    /*  0 */ {"BOND", "Harmonic bond", 2, "rr", kBond},
    /*  1 */ {"QBOND", "Quartic bond", 2, "rr", kBond},
    /*  2 */ {"MORSE", "Morse bond", 2, "rrr", kBond},
    /*  3 */ {"CUBIC", "Cubic bond", 2, "rrr", kBond},
    /*  4 */ {"LINK", "Connection", 2, "", kBond},
    /*  5 */ {"SPRING", "Harmonic spring", 2, "rr", 0},
    /*  6 */ {"FENE", "FENE bond", 2, "rr", kBond},
    /*  7 */ {"TABBOND", "Tabulated bond", 2, "ir", kBond},
    /*  8 */ {"TABSPRING", "Tabulated spring", 2, "ir", 0},
    /*  9 */ {"FLATBOND", "Flat-bottomed bond", 2, "rrrr", kBond},
    /* 10 */ {"ANGLE", "Harmonic angle", 3, "rr", kAngle},
    /* 11 */ {"COSANGLE", "Cosine angle", 3, "rr", kAngle},
    /* 12 */ {"CROSS_BB", "Bond-bond cross term", 3, "rrr", kAngle},
    /* 13 */ {"CROSS_BA", "Bond-angle cross term", 3, "rrrr", kAngle},
    /* 14 */ {"UREY", "Urey-Bradley angle", 3, "rrrr", kAngle},
    /* 15 */ {"QANGLE", "Quartic angle", 3, "rrrrrr", kAngle},
    // Tabulated angles carry no angle flag: the tools that want them ask
    // for this type by number.
    /* 16 */ {"TABANGLE", "Tabulated angle", 3, "ir", 0},
    /* 17 */ {"PDIH", "Proper dihedral", 4, "rri", kDihedral},
    /* 18 */ {"RBDIH", "Ryckaert-Bellemans dihedral", 4, "rrrrrr", kDihedral},
    /* 19 */ {"FOURDIH", "Fourier dihedral", 4, "rrrr", kDihedral},
    /* 20 */ {"IDIH", "Improper dihedral", 4, "rr", kDihedral},
    /* 21 */ {"PIDIH", "Periodic improper dihedral", 4, "rri", kDihedral},
    /* 22 */ {"TABDIH", "Tabulated dihedral", 4, "ir", kDihedral},
    /* 23 */ {"CMAP", "Torsion correction map", 5, "ir", kDihedral},
    /* 24 */ {"RESTRANGLE", "Restricted angle", 3, "rr", 0},
    /* 25 */ {"RESTRDIH", "Restricted dihedral", 4, "rr", kDihedral},
    /* 26 */ {"CBTDIH", "Combined bending-torsion", 4, "rrrrrr", kDihedral},
    /* 27 */ {"PAIR14", "Scaled 1-4 pair", 2, "rr", kNonbonded},
    /* 28 */ {"PAIR14Q", "1-4 pair with charges", 2, "rrrrr", kNonbonded},
    /* 29 */ {"NBPAIR", "Non-bonded pair", 2, "rrrr", kNonbonded},
    /* 30 */ {"LJ", "Lennard-Jones", 2, "rr", kNonbonded},
    /* 31 */ {"BHAM", "Buckingham", 2, "rrr", kNonbonded},
    /* 32 */ {"SOFTWALL", "Soft wall", 1, "rr", 0},
    /* 33 */ {"POLAR", "Polarisation", 2, "r", 0},
    /* 34 */ {"WATERPOL", "Water polarisation", 5, "rrrrrr", 0},
    /* 35 */ {"THOLE", "Thole screening", 4, "rrr", 0},
    /* 36 */ {"ANHARMPOL", "Anharmonic polarisation", 2, "rrr", 0},
    /* 37 */ {"POSRES", "Position restraint", 1, "rrrrrr", kRestraint},
    /* 38 */ {"FBPOSRES", "Flat-bottomed position restraint", 1, "rrr", kRestraint},
    /* 39 */ {"DISRES", "Distance restraint", 2, "rrrr", kRestraint},
    /* 40 */ {"ANGRES", "Angle restraint", 4, "rri", kRestraint},
    /* 41 */ {"ANGRESZ", "Angle restraint to z", 2, "rri", kRestraint},
    /* 42 */ {"DIHRES", "Dihedral restraint", 4, "rrr", kRestraint},
    /* 43 */ {"ORIRES", "Orientation restraint", 2, "rrrr", kRestraint},
    /* 44 */ {"CONSTR", "Constraint", 2, "r", kConstraint},
    /* 45 */ {"CONSTRNC", "Constraint without connection", 2, "r", kConstraint},
    /* 46 */ {"SETTLE", "Rigid water", 3, "rr", kConstraint},
    /* 47 */ {"VSITE1", "Virtual site on one atom", 2, "", kVsite},
    /* 48 */ {"VSITE2", "Virtual site between two atoms", 3, "r", kVsite},
    /* 49 */ {"VSITE3", "Virtual site in a plane", 4, "rr", kVsite},
    /* 50 */ {"VSITE3FD", "Virtual site at fixed distance", 4, "rr", kVsite},
    /* 51 */ {"VSITE3FAD", "Virtual site at fixed angle and distance", 4, "rr", kVsite},
    /* 52 */ {"VSITE3OUT", "Virtual site out of plane", 4, "rrr", kVsite},
    /* 53 */ {"VSITE4", "Virtual site from four atoms", 5, "rrr", kVsite},
    /* 54 */ {"VSITEN", "Virtual site from many atoms", 2, "ir", kVsite},
    /* 55 */ {"COMPULL", "Centre-of-mass pulling", 0, "", kEnergy},
    /* 56 */ {"EFIELD", "Electric field", 0, "", kEnergy},
    /* 57 */ {"LJ_SR", "LJ (short range)", 0, "", kEnergy},
    /* 58 */ {"DISPCORR", "Dispersion correction", 0, "", kEnergy},
    /* 59 */ {"COUL_SR", "Coulomb (short range)", 0, "", kEnergy},
    /* 60 */ {"COUL_RECIP", "Coulomb (reciprocal)", 0, "", kEnergy},
    /* 61 */ {"COUL_CORR", "Coulomb correction", 0, "", kEnergy},
    /* 62 */ {"EPOT", "Potential energy", 0, "", kEnergy},
    /* 63 */ {"EKIN", "Kinetic energy", 0, "", kEnergy},
    /* 64 */ {"ETOT", "Total energy", 0, "", kEnergy},
    /* 65 */ {"ECONS", "Conserved energy", 0, "", kEnergy},
    /* 66 */ {"TEMP", "Temperature", 0, "", kEnergy},
    /* 67 */ {"PRES", "Pressure", 0, "", kEnergy},
    /* 68 */ {"PRESCORR", "Pressure correction", 0, "", kEnergy},
    /* 69 */ {"DVDL", "dV/dlambda", 0, "", kEnergy},
    /* 70 */ {"DKDL", "dK/dlambda", 0, "", kEnergy},
    /* 71 */ {"DHDL_CONSTR", "dH/dlambda constraints", 0, "", kEnergy},
    /* 72 */ {"VTEMP", "Velocity-scaled temperature", 0, "", kEnergy},
    /* 73 */ {"BAROSTAT", "Barostat energy", 0, "", kEnergy},
    /* 74 */ {"THERMOSTAT", "Thermostat energy", 0, "", kEnergy},
    /* 75 */ {"QMREGION", "Quantum region", 1, "", 0},
    /* 76 */ {"DENSFIT", "Density fitting", 0, "", kEnergy},
    /* 77 */ {"NNPOT", "Learned potential", 0, "", kEnergy},
    /* 78 */ {"EXTERNAL", "External potential", 0, "", kEnergy},
};

namespace {

// kvs_params has exactly three shapes; the reader relies on every field list
// being one of them, and on short names being unique.
constexpr bool layout_supported(std::string_view fields) {
  // Mixed lists must match whole, because read_parameters picks the union member by the same
  // comparison: "ir" fills table and k, "rri" fills phi, k and mult. Any other mix would land in
  // its all-real branch, which drops the integers.
  if (fields == "ir" || fields == "rri") return true;
  // The reader collects values in arrays of KVS_MAXPARAMS (8) and copies them into reals.c of the
  // same size, so a ninth field would write past both. The longest list now has 6.
  if (fields.size() > KVS_MAXPARAMS) return false;
  for (char c : fields)
    if (c != 'r') return false;
  // An empty list also ends here, as the loop has nothing to reject; such a parameter type takes
  // no values and its record stays zeroed.
  return true;
}

// Needs the table's full definition above it, since it is evaluated at compile time. A row left
// out at the end would have null strings, and building a string_view from null is no constant
// expression, so that fails the build too.
constexpr bool table_consistent() {
  for (int i = 0; i < KVS_NR_FUNCTYPES; ++i) {
    const kvs_ifunc &f = interaction_function[i];
    // The reader divides INT_MAX by 1 + nratoms to limit the interaction count, so -1 would divide
    // by zero. Zero is allowed.
    if (!layout_supported(f.params) || f.nratoms < 0) return false;
    // Looking only at earlier rows compares each pair once. The string_view makes it a comparison
    // of text, not of pointers. The reader's name lookup returns the first match, so a repeated
    // name would leave the later row reachable by number only.
    for (int j = 0; j < i; ++j)
      if (std::string_view(f.name) == interaction_function[j].name) return false;
  }
  return true;
}

// A negative atom count stops the build here as well.
static_assert(table_consistent(), "interaction_function: unsupported field list or duplicate name");

}  // namespace
