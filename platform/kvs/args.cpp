// Command-line parsing, the file-type table and file-name resolution.
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "internal.hpp"
#include "kvs.h"

// Fills a program's file and option tables from its command line. parse_common_args gives each
// file entry a default name and clears the set marks, then walks argv, trying the file table
// before the option table and writing values through the pointers held in the option entries. A
// bad argument ends in kvs_fatal, while a help request is answered only once the whole line has
// been parsed. ftp2fn reads names from the same file table, so parse_common_args has to run before
// it.
struct kvs_output_env {
  std::string program;
};

namespace {

constexpr const char *kSource = "platform/kvs/args.cpp";

struct FileType {
  int code;
  const char *extension;  // without the dot
  // Used when the program's own table entry names no option.
  const char *option;
  // Stored without an extension; with_extension adds it.
  const char *default_name;
  const char *description;
};

// Rows are found by code, not by position, so their order is free.
constexpr FileType kFileTypes[] = {
    {KVS_FT_TEXT, "txt", "-f", "input", "Text file"},
    {KVS_FT_LOG, "log", "-g", "run", "Log file"},
    {KVS_FT_INDEX, "idx", "-n", "index", "Index file"},
    {KVS_FT_RUN_INPUT, "tpx", "-s", "system", "Run input file"},
};

const FileType &file_type(int code) {
  for (const FileType &t : kFileTypes)
    if (t.code == code) return t;
  // No return follows, so this relies on kvs_fatal not coming back.
  kvs_fatal(0, kSource, __LINE__, "Unknown file type %d in the program's file table", code);
}

const char *file_option(const kvs_filenm &f) {
  return f.option ? f.option : file_type(f.ftp).option;
}

// Resolved names live as long as the program.
const char *keep(std::string name) {
  // A deque never moves its elements when it grows at the end, so pointers handed out earlier stay
  // valid. In a vector, growth would relocate the strings and leave short ones, stored inside the
  // string object, dangling.
  static std::deque<std::string> names;
  return names.emplace_back(std::move(name)).c_str();
}

// A name without an extension gets the file type's.
const char *with_extension(const std::string &name, int ftp) {
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  // A dot counts only after the last slash and with text behind it: "run.1/out" as a log file
  // becomes "run.1/out.log". An extension already present is kept even if it differs from the
  // type's, so "a.csv" stays as it is.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
      dot + 1 < name.size())
    return keep(name);
  return keep(name + "." + file_type(ftp).extension);
}

// Help lines may carry [TT]...[tt]-style markup; the terminal shows plain text.
std::string plain(std::string_view line) {
  static constexpr std::string_view kTags[] = {"[TT]", "[tt]", "[BB]", "[bb]", "[IT]", "[it]"};
  std::string out;
  // No increment here: a tag advances i by its full length and any other character by one. After a
  // tag the scan restarts, so adjacent tags all vanish; "[TT]-f[tt]" gives "-f".
  for (std::size_t i = 0; i < line.size();) {
    bool tag = false;
    for (std::string_view t : kTags)
      if (line.substr(i, t.size()) == t) {
        i += t.size();
        tag = true;
        break;
      }
    if (!tag) out += line[i++];
  }
  return out;
}

const char *kind_name(int kind) {
  switch (kind) {
    case KVS_ARG_INT: return "int";
    case KVS_ARG_INT64: return "int64";
    case KVS_ARG_REAL: return "real";
    case KVS_ARG_STRING: return "string";
    case KVS_ARG_TIME: return "time";
    case KVS_ARG_BOOL: return "bool";
    case KVS_ARG_RVEC: return "vector";
    case KVS_ARG_CHOICE: return "enum";
  }
  return "?";
}

std::string format_real(real v) {
  // %g keeps six significant digits, so help may show a rounded value: 0.1234567 prints as
  // 0.123457.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}

std::string choice_list(const char **choices, const char *last_joiner) {
  std::string s;
  // Slot 0 holds the current selection, so the choices run from 1 to the null terminator. Looking
  // one entry ahead finds the last joiner: a, b, c with " or " gives "a, b or c".
  for (int i = 1; choices[i]; ++i) {
    if (i > 1) s += choices[i + 1] ? ", " : last_joiner;
    s += choices[i];
  }
  return s;
}

// Reads through the option's pointer, so help printed after parsing shows values given on the same
// command line rather than the defaults.
std::string current_value(const kvs_option &o) {
  switch (o.kind) {
    case KVS_ARG_INT: return std::to_string(*o.u.i);
    case KVS_ARG_INT64: return std::to_string(*o.u.i64);
    case KVS_ARG_REAL:
    case KVS_ARG_TIME: return format_real(*o.u.r);
    case KVS_ARG_STRING: return *o.u.s ? *o.u.s : "";
    case KVS_ARG_BOOL: return *o.u.b ? "yes" : "no";
    case KVS_ARG_RVEC:
      return format_real(o.u.r[0]) + " " + format_real(o.u.r[1]) + " " + format_real(o.u.r[2]);
    case KVS_ARG_CHOICE: return o.u.choice[0] ? o.u.choice[0] : "";
  }
  return "";
}

void print_help(int nfile, const kvs_filenm fnm[], int npargs, const kvs_option pa[], int ndesc,
                const char **desc, int nbugs, const char **bugs) {
  FILE *out = stdout;
  std::fprintf(out, "\nDESCRIPTION\n\n");
  for (int i = 0; i < ndesc; ++i) std::fprintf(out, "%s\n", plain(desc[i]).c_str());
  if (nfile > 0) {
    std::fprintf(out, "\nFILES\n\n  %-8s %-20s %-7s %s\n", "Option", "Filename", "Type", "Description");
    for (int i = 0; i < nfile; ++i)
      std::fprintf(out, "  %-8s %-20s %-7s %s\n", file_option(fnm[i]), fnm[i].name,
                   fnm[i].mode == KVS_FILE_WRITE ? "Output" : "Input",
                   file_type(fnm[i].ftp).description);
  }
  std::fprintf(out, "\nOPTIONS\n\n  %-12s %-7s %-10s %s\n", "Option", "Type", "Value", "Description");
  std::fprintf(out, "  %-12s %-7s %-10s %s\n", "-h", "bool", "no", "Print this help and quit");
  for (int i = 0; i < npargs; ++i) {
    const kvs_option &o = pa[i];
    std::string name = o.option;
    // Drops the leading dash before adding the prefix: "-v" is listed as "-[no]v".
    if (o.kind == KVS_ARG_BOOL) name = "-[no]" + name.substr(1);
    std::string help = o.help ? o.help : "";
    if (o.kind == KVS_ARG_CHOICE) help += ": " + choice_list(o.u.choice, " or ");
    std::fprintf(out, "  %-12s %-7s %-10s %s\n", name.c_str(), kind_name(o.kind),
                 current_value(o).c_str(), help.c_str());
  }
  if (nbugs > 0) {
    std::fprintf(out, "\nKNOWN PROBLEMS\n\n");
    for (int i = 0; i < nbugs; ++i) std::fprintf(out, "* %s\n", plain(bugs[i]).c_str());
  }
  std::fprintf(out, "\n");
}

template <class Number>
bool parse_number(std::string_view text, Number &value) {
  // from_chars rejects a leading plus, so it is removed here. "+-5" keeps its plus and therefore
  // fails instead of being read as -5.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  const auto [stop, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed: "12abc" stops after 12 and is refused, as is a number out of
  // range for the type.
  return ec == std::errc{} && stop == text.data() + text.size();
}

const char *need_value(int argc, char *argv[], int &i, const char *option, const char *what) {
  if (i + 1 >= argc) kvs_fatal(0, kSource, __LINE__, "Option %s needs %s", option, what);
  // Advances the caller's index, so the main loop skips the value. The value may begin with a
  // dash, which lets negative numbers through.
  return argv[++i];
}

void set_option(kvs_option &o, int argc, char *argv[], int &i) {
  const char *opt = o.option;
  switch (o.kind) {
    // Takes no value; the "-no" form is handled in parse_common_args.
    case KVS_ARG_BOOL: *o.u.b = 1; break;
    case KVS_ARG_INT: {
      const char *v = need_value(argc, argv, i, opt, "an integer value");
      if (!parse_number(v, *o.u.i))
        kvs_fatal(0, kSource, __LINE__, "Invalid value '%s' for option %s: expected an integer", v, opt);
      break;
    }
    case KVS_ARG_INT64: {
      const char *v = need_value(argc, argv, i, opt, "an integer value");
      if (!parse_number(v, *o.u.i64))
        kvs_fatal(0, kSource, __LINE__, "Invalid value '%s' for option %s: expected an integer", v, opt);
      break;
    }
    case KVS_ARG_REAL:
    case KVS_ARG_TIME: {
      const char *v = need_value(argc, argv, i, opt, "a real value");
      if (!parse_number(v, *o.u.r))
        kvs_fatal(0, kSource, __LINE__, "Invalid value '%s' for option %s: expected a real number", v, opt);
      break;
    }
    case KVS_ARG_RVEC:
      for (int k = 0; k < 3; ++k) {
        const char *v = need_value(argc, argv, i, opt, "three real values");
        if (!parse_number(v, o.u.r[k]))
          kvs_fatal(0, kSource, __LINE__, "Invalid value '%s' for option %s: expected a real number", v, opt);
      }
      break;
    // Stores the argv pointer itself, not a copy.
    case KVS_ARG_STRING: *o.u.s = need_value(argc, argv, i, opt, "a value"); break;
    case KVS_ARG_CHOICE: {
      const std::string_view v = need_value(argc, argv, i, opt, "a value");
      const char *match = nullptr;
      int matches = 0;
      // Unique prefixes are accepted. With choices "md" and "mdx", "m" matches twice and is
      // ambiguous, while "md" is exact and resets the count to 1.
      for (int k = 1; o.u.choice[k]; ++k) {
        const std::string_view c = o.u.choice[k];
        if (c == v) {  // an exact match wins over prefixes of longer choices
          match = o.u.choice[k];
          matches = 1;
          break;
        }
        if (!v.empty() && c.substr(0, v.size()) == v) {
          match = o.u.choice[k];
          ++matches;
        }
      }
      if (matches != 1)
        kvs_fatal(0, kSource, __LINE__, "%s value '%s' for option %s: expected %s",
                  matches == 0 ? "Invalid" : "Ambiguous", std::string(v).c_str(), opt,
                  choice_list(o.u.choice, " or ").c_str());
      o.u.choice[0] = match;
      break;
    }
    default: kvs_fatal(0, kSource, __LINE__, "Option %s has an unknown kind %d", opt, o.kind);
  }
  o.set = 1;
}

}  // namespace

extern "C" void parse_common_args(int *argc, char *argv[], unsigned long flags, int nfile,
                                  kvs_filenm fnm[], int npargs, kvs_option pa[], int ndesc,
                                  const char **desc, int nbugs, const char **bugs,
                                  kvs_output_env **oenv) {
  // Static because its address is handed to the caller; every call shares and overwrites this one
  // object.
  static kvs_output_env env;
  if (*argc > 0) kvs::set_program_name(argv[0]);
  env.program = kvs::program_name();

  for (int i = 0; i < npargs; ++i) {
    // Without a preset selection the first choice is the default. This must precede parsing, which
    // may overwrite slot 0.
    if (pa[i].kind == KVS_ARG_CHOICE && pa[i].u.choice[0] == nullptr)
      pa[i].u.choice[0] = pa[i].u.choice[1];
    pa[i].set = 0;
  }
  for (int i = 0; i < nfile; ++i) {
    const FileType &t = file_type(fnm[i].ftp);
    fnm[i].name = with_extension(fnm[i].defname ? fnm[i].defname : t.default_name, fnm[i].ftp);
  }

  // Only noted here, so a bad argument after -h still ends in kvs_fatal and no help is printed.
  bool help = false;
  for (int i = 1; i < *argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "-help") {
      help = true;
      continue;
    }
    bool known = false;
    for (int f = 0; f < nfile && !known; ++f)
      if (arg == file_option(fnm[f])) {
        const char *v = need_value(*argc, argv, i, argv[i], "a file name");
        // An empty name would otherwise turn into a bare extension such as ".txt".
        if (*v == '\0') kvs_fatal(0, kSource, __LINE__, "Option %s needs a file name", file_option(fnm[f]));
        fnm[f].name = with_extension(v, fnm[f].ftp);
        known = true;
      }
    for (int o = 0; o < npargs && !known; ++o) {
      // For a bool "-v", the argument "-nov" is two characters longer, starts with "-no" and ends
      // in "v", so it stores 0. The length test comes first and keeps substr(3) within the
      // argument.
      const std::string_view name = pa[o].option;
      if (arg == name) {
        set_option(pa[o], *argc, argv, i);
        known = true;
      } else if (pa[o].kind == KVS_ARG_BOOL && arg.size() == name.size() + 2 &&
                 arg.substr(0, 3) == "-no" && arg.substr(3) == name.substr(1)) {
        *pa[o].u.b = 0;
        pa[o].set = 1;
        known = true;
      }
    }
    if (known) continue;
    // Values were consumed along with their options, so whatever arrives here is either a misspelt
    // option or a stray word.
    if (!arg.empty() && arg.front() == '-')
      kvs_fatal(0, kSource, __LINE__, "Unknown command-line option '%s' (use -h for the list of options)",
                argv[i]);
    kvs_fatal(0, kSource, __LINE__,
              "Unexpected argument '%s': every file name follows its option (use -h for the list)",
              argv[i]);
  }
  (void)flags;

  if (help) {
    print_help(nfile, fnm, npargs, pa, ndesc, desc, nbugs, bugs);
    std::fflush(stdout);
    std::exit(0);
  }
  // Leaves the caller only the program name, with argv[argc] still null as C requires.
  if (*argc > 1) {
    argv[1] = nullptr;
    *argc = 1;
  }
  if (oenv) *oenv = &env;
}

// The first entry of the type wins when several share it.
extern "C" const char *ftp2fn(int ftp, int nfile, const kvs_filenm fnm[]) {
  for (int i = 0; i < nfile; ++i)
    if (fnm[i].ftp == ftp) return fnm[i].name;
  kvs_fatal(0, kSource, __LINE__, "No file of type %d in the program's file table", ftp);
}
