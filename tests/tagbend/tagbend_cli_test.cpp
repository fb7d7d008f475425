// tagbend and tagbend_d as a user runs them: fixture file in, index file
// and messages out, exit status checked.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Runs two command-line executables as child processes and checks their exit status, messages and
// index file. A test picks a fixture or writes its own input, index_run adds the input and output
// options, run spawns the child and waits for it, and index_text builds the expected text apart
// from the tool. The capture files and out.idx are reused by successive runs in one scratch
// directory, so results must be read before the next run starts. Where a test has to tell a fresh
// index from a leftover one, it removes out.idx first.
extern char **environ;

namespace {

namespace fs = std::filesystem;

struct Build {
  const char *name;
  const char *exe;
};
// GoogleTest finds this overload through the argument's namespace and prints the build name for a
// parameter instead of its raw bytes.
void PrintTo(const Build &b, std::ostream *os) { *os << b.name; }

const Build kFloat{"float", TAGBEND_EXE};
const Build kDouble{"double", TAGBEND_D_EXE};

// A child killed by a signal keeps status -1, which matches neither the 0 nor the 1 that the tests
// expect.
struct Outcome {
  int status = -1;  // exit status, or -1 when the process did not exit normally
  std::string out, err;
};

// A file that cannot be opened reads as an empty string. A test that expects empty output
// therefore has to check by other means that the file exists.
std::string read_file(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before a child can open it.
void write_file(const fs::path &p, const std::string &text) {
  std::ofstream(p, std::ios::binary) << text;
}

// A scratch directory per test, removed afterwards.
class Scratch {
 public:
  Scratch() {
    // mkdtemp overwrites the six X characters in place, so the template must be a writable string
    // and not a literal.
    std::string pattern = (fs::temp_directory_path() / "tagbend-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
  }
  // The error_code overload keeps a failed cleanup from throwing out of the destructor. Hand a
  // Scratch on by reference, because the end of any copy would remove the directory as well.
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path operator/(const std::string &name) const { return dir_ / name; }

 private:
  fs::path dir_;
};

// Starts the build, waits for it to end, then loads both captured streams. Output goes to files
// rather than pipes, so a child that prints a lot cannot block on a full pipe while the parent
// sits in waitpid.
Outcome run(const Build &b, const std::vector<std::string> &args, const Scratch &tmp) {
  const fs::path out = tmp / "stdout.txt", err = tmp / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // These actions take effect in the child. O_TRUNC drops the text of an earlier run, so the
  // messages checked belong to this run alone.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> words{b.exe};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char *> argv;
  // argv points into the strings held by words, so words must be complete before this loop; a
  // later insertion could move the strings and leave the pointers dangling.
  for (auto &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  Outcome r;
  // posix_spawn returns its error number directly, and it takes b.exe as a path without searching
  // PATH. The child inherits the environment of the test process.
  const int rc = posix_spawn(&pid, b.exe, &actions, nullptr, argv.data(), environ);
  // Destroyed before rc is examined, so the actions are released on the failure path too.
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + std::string(b.exe));
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

std::string data(const std::string &name) { return std::string(TAGBEND_DATA) + "/" + name; }

// Runs a build on input with extra options; the index file lands in tmp/out.idx.
Outcome index_run(const Build &b, const std::string &input, std::vector<std::string> options,
              const Scratch &tmp) {
  // Every test that goes through here finds its result under the same name; extra options follow
  // the two file options.
  std::vector<std::string> args{"-s", input, "-n", (tmp / "out.idx").string()};
  args.insert(args.end(), options.begin(), options.end());
  return run(b, args, tmp);
}

// The index text of groups given as (name, atom numbers counted from 1).
std::string index_text(const std::vector<std::pair<std::string, std::vector<int>>> &groups) {
  // Rebuilds the index layout: a bracketed name, then the numbers in fields of six characters,
  // twelve to a line.
  std::string s;
  for (const auto &[name, atoms] : groups) {
    s += "[ " + name + " ]\n";
    for (std::size_t k = 0; k < atoms.size(); ++k) {
      // Sixteen bytes hold the leading space, the longest int with its sign (11 characters) and
      // the terminator.
      char field[16];
      std::snprintf(field, sizeof field, " %5d", atoms[k]);
      s += field;
      // Ends the line after numbers 12, 24 and so on.
      if (k % 12 == 11) s += '\n';
    }
    // Closes the group. With 3 or 15 atoms this ends a partly filled line; with exactly 12 the
    // line has already ended, so a blank line appears.
    s += '\n';
  }
  return s;
}

class BothBuilds : public ::testing::TestWithParam<Build> {
 protected:
  // GoogleTest builds a new fixture object for each test and parameter, so the float and double
  // runs of a test never share a directory.
  Scratch tmp;
};

// The name function makes the build name the suffix of the test name, so it may hold only
// characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Tagbend, BothBuilds, ::testing::Values(kFloat, kDouble),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_P(BothBuilds, EachTypeSelectsItsGroupsAndNames) {
  struct Case {
    std::vector<std::string> options;
    std::string expected;
  };
  // Two groups in the default case carry the same name, Theta=109.5_400.00, and are expected to
  // stay separate: groups with equal names are not merged.
  const std::vector<Case> cases = {
      {{},
       index_text({{"Theta=109.5_400.00", {1, 2, 3, 4, 5, 6}},
                   {"Cos_th=120.0_300.25", {3, 2, 1}},
                   {"UB_th=107.8_276.502f", {1, 3, 5}},
                   {"Q_th=100.0_1.50_2.25", {2, 4, 6}},
                   {"Table=3_0.75", {6, 5, 4}},
                   {"Theta=109.5_400.00", {2, 3, 4}}})},
      {{"-type", "angle"}, ""},  // same as the default, filled in below
      {{"-type", "dihedral"}, index_text({{"Phi=180.0_3_5.50", {1, 2, 3, 4, 3, 4, 5, 6}}})},
      {{"-type", "improper"}, index_text({{"Xi=0.5_167.25", {6, 5, 4, 3}}})},
      {{"-type", "ryckaert-bellemans"}, index_text({{"RB-A1=12.50", {2, 3, 4, 5}}})},
      {{"-type", "imp"}, index_text({{"Xi=0.5_167.25", {6, 5, 4, 3}}})},  // unique prefix
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options.empty() ? std::string("defaults") : c.options.back());
    const Outcome r = index_run(GetParam(), data("all_types.tpx"), c.options, tmp);
    ASSERT_EQ(r.status, 0) << r.err;
    // An empty expected text stands for the text of the first case. A case that really expects an
    // empty file cannot be added here without changing this rule.
    EXPECT_EQ(read_file(tmp / "out.idx"), c.expected.empty() ? cases[0].expected : c.expected);
  }
}

TEST_P(BothBuilds, LayoutVariantsReadAlike) {
  // Tabs, trailing comments, CRLF line ends and explicit plus signs must not
  // change what is read.
  const std::string plain = read_file(data("all_types.tpx"));
  std::string varied;
  // Each line end gains a tab, a comment and a carriage return, and each space gains a tab before
  // it; the number of lines stays the same.
  for (char c : plain) {
    if (c == '\n')
      varied += "\t# note\r\n";
    else if (c == ' ')
      varied += "\t ";
    else
      varied += c;
  }
  // Leaves the last line open, so the reader also has to finish a comment at the end of the file.
  varied += "# trailing comment without a line end";
  write_file(tmp / "varied.tpx", varied);
  const Outcome a = index_run(GetParam(), data("all_types.tpx"), {}, tmp);
  ASSERT_EQ(a.status, 0) << a.err;
  // Taken now because the next run writes to the same out.idx.
  const std::string expected = read_file(tmp / "out.idx");
  const Outcome b = index_run(GetParam(), (tmp / "varied.tpx").string(), {}, tmp);
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(read_file(tmp / "out.idx"), expected);

  // A pipe has no size to go by: it is read as the bytes come.
  const fs::path pipe = tmp / "pipe.tpx";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // The writer needs its own thread, since index_run does not return until the child has read the
  // pipe to its end.
  std::thread writer([&] {
    for (int tries = 0; tries < 1000; ++tries) {  // the tool opens it within 10 s
      // With O_NONBLOCK, opening a FIFO for writing fails until a reader has it open. The loop can
      // then retry and give up, so that join returns even if the tool never opens the pipe.
      const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        // Back to blocking mode; otherwise a full pipe would make write fail and cut the input
        // short.
        fcntl(fd, F_SETFL, 0);
        // write may accept fewer bytes than offered, so the loop advances by what was really
        // taken.
        for (std::size_t at = 0; at < plain.size();) {
          const ssize_t put = write(fd, plain.data() + at, plain.size() - at);
          if (put <= 0) break;
          at += static_cast<std::size_t>(put);
        }
        // Closing the write end is what lets the reader see the end of the input.
        close(fd);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const Outcome piped = index_run(GetParam(), pipe.string(), {}, tmp);
  // Joined before the assertion: a failing ASSERT returns from the test, and destroying a thread
  // that is still joinable would terminate the program.
  writer.join();
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(read_file(tmp / "out.idx"), expected);

  // Signs stand on atom numbers, masses, charges, type numbers and parameters, and the last line
  // has no line end. The value 1e1 must come out as 10.00 in the group name.
  write_file(tmp / "signs.tpx",
             "run-input 1\natoms 3\n+1 12 +0.5\n2 +12 0\n3 12 -0\nparameters 1\n"
             "+1 ANGLE +90 1e1\ninteractions ANGLE 1\n+1 1 +2 3");
  const Outcome c = index_run(GetParam(), (tmp / "signs.tpx").string(), {}, tmp);
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(read_file(tmp / "out.idx"), index_text({{"Theta=90.0_10.00", {1, 2, 3}}}));
}

TEST_P(BothBuilds, MassAndChargeFilters) {
  // Groups 100..103: all heavy (one atom of mass exactly 1.5), a light atom
  // with |q| 0.4, a light atom with |q| 0.05, a light atom with q -0.4.
  const auto groups = [](std::vector<int> which) {
    // Position g in this table is the group named Theta=10g.0, so the kept lists below hold the
    // last digit of the angle.
    const std::vector<std::pair<std::string, std::vector<int>>> all = {
        {"Theta=100.0_1.00", {1, 2, 1}},
        {"Theta=101.0_1.00", {1, 3, 2}},
        {"Theta=102.0_1.00", {4, 1, 2}},
        {"Theta=103.0_1.00", {5, 1, 2}}};
    std::vector<std::pair<std::string, std::vector<int>>> kept;
    for (int g : which) kept.push_back(all[static_cast<std::size_t>(g)]);
    return index_text(kept);
  };
  struct Case {
    std::vector<std::string> options;
    std::vector<int> kept;
  };
  // Take -hq 0.1: the light atom with |q| 0.05 falls below it and group 2 goes, while 0.4 and -0.4
  // exceed it and stay. At 0.5 all three light atoms fall below and group 0 alone remains. With
  // -nohyd the mass by itself decides.
  const std::vector<Case> cases = {
      {{}, {0, 1, 2, 3}},                   // -hq -1 never exceeds a magnitude
      {{"-hq", "-1", "-hyd"}, {0, 1, 2, 3}},
      {{"-nohyd"}, {0}},                    // mass 1.5 is heavy
      {{"-nohyd", "-hq", "0"}, {0}},
      {{"-hq", "0"}, {0, 1, 2, 3}},         // charge test off
      {{"-hq", "0.1"}, {0, 1, 3}},
      {{"-hq", "0.4"}, {0, 1, 3}},          // strictly greater: |q| 0.4 stays
      {{"-hq", "0.5"}, {0}},
      {{"-hq", "nan"}, {0, 1, 2, 3}},       // test runs, never rejects
  };
  for (const Case &c : cases) {
    std::string label;
    for (const auto &o : c.options) label += o + " ";
    SCOPED_TRACE(label);
    const Outcome r = index_run(GetParam(), data("filters.tpx"), c.options, tmp);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(tmp / "out.idx"), groups(c.kept));
  }
}

TEST_P(BothBuilds, EmptySelectionWritesEmptyFile) {
  // This input has a bond section and no angle section at all, so the default kind finds nothing
  // to list.
  write_file(tmp / "bonds.tpx",
             "run-input 1\natoms 2\n1 12 0\n2 12 0\nparameters 1\n1 BOND 0.1 100\n"
             "interactions BOND 1\n1 1 2\n");
  for (const auto &[input, type] : {std::pair{(tmp / "bonds.tpx").string(), "angle"},
                                    std::pair{data("filters.tpx"), "improper"}}) {
    SCOPED_TRACE(type);
    // Without this, the file left by the first input would satisfy the existence check for the
    // second.
    fs::remove(tmp / "out.idx");
    const Outcome r = index_run(GetParam(), input, {"-type", type}, tmp);
    ASSERT_EQ(r.status, 0) << r.err;
    // Must come before the size check, because file_size throws for a missing file.
    ASSERT_TRUE(fs::exists(tmp / "out.idx"));
    EXPECT_EQ(fs::file_size(tmp / "out.idx"), 0u);
  }
}

TEST_P(BothBuilds, TwelveNumbersPerLine) {
  // Four interactions of three atoms fill one line exactly, and five give 15 numbers that wrap
  // after the twelfth.
  write_file(tmp / "wrap.tpx",
             "run-input 1\natoms 3\n1 12 0\n2 12 0\n3 12 0\nparameters 2\n"
             "1 ANGLE 1 1\n2 ANGLE 2 2\ninteractions ANGLE 9\n"
             "1 1 2 3\n1 1 2 3\n1 1 2 3\n1 1 2 3\n"
             "2 3 2 1\n2 3 2 1\n2 3 2 1\n2 3 2 1\n2 3 2 1\n");
  const Outcome r = index_run(GetParam(), (tmp / "wrap.tpx").string(), {}, tmp);
  ASSERT_EQ(r.status, 0) << r.err;
  // Written out in full rather than built with index_text, so this also pins down the layout that
  // the helper assumes. The full line is followed by a blank one, the partly filled line is not.
  EXPECT_EQ(read_file(tmp / "out.idx"),
            "[ Theta=1.0_1.00 ]\n"
            "     1     2     3     1     2     3     1     2     3     1     2     3\n"
            "\n"
            "[ Theta=2.0_2.00 ]\n"
            "     3     2     1     3     2     1     3     2     1     3     2     1\n"
            "     3     2     1\n");
}

TEST_P(BothBuilds, GroupsGrowPastThousands) {
  // 1001 interactions in one group (second allocation step) and 2001 in
  // another (third), interleaved so both grow at the same time.
  std::string text = "run-input 1\natoms 4\n1 12 0\n2 12 0\n3 12 0\n4 12 0\n"
                     "parameters 2\n1 ANGLE 1 1\n2 COSANGLE 1 1\n";
  std::vector<int> first, second;
  std::string angles, cosines;
  for (int k = 0; k < 2001; ++k) {
    // The three atoms step round a ring of four: k = 0 gives 1 2 3 and k = 3 gives 4 1 2.
    const int a = k % 4 + 1, b = (k + 1) % 4 + 1, c = (k + 2) % 4 + 1;
    if (k < 1001) {
      angles += "1 " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + "\n";
      first.insert(first.end(), {a, b, c});
    }
    cosines += "2 " + std::to_string(c) + " " + std::to_string(a) + " " + std::to_string(b) + "\n";
    // The order c, a, b has to match the line written just above; it also makes the cosine group
    // differ from the angle group.
    second.insert(second.end(), {c, a, b});
  }
  text += "interactions ANGLE 1001\n" + angles + "interactions COSANGLE 2001\n" + cosines;
  write_file(tmp / "many.tpx", text);
  const Outcome r = index_run(GetParam(), (tmp / "many.tpx").string(), {}, tmp);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(tmp / "out.idx"),
            index_text({{"Theta=1.0_1.00", first}, {"Cos_th=1.0_1.00", second}}));
}

TEST_P(BothBuilds, LongSectionsReadAlikeInEveryPart) {
  // Long interaction sections are read in two halves at once; lines the
  // fast reading does not take (comments, tabs, faults, lines past the
  // declared count) must give the same result and line numbers as a single
  // pass, wherever they stand. Entry k of the section is on line 10 + k.
  constexpr int kEntries = 240'000;
  // Builds the file text. The declared count is separate from the kEntries entries really written,
  // so a case can make them disagree. A replacement may span several lines, which moves all later
  // entries down.
  const auto system = [](int declared, const std::map<int, std::string> &replaced,
                         std::vector<int> *atoms) {
    std::string text = "run-input 1\natoms 4\n1 12 0\n2 12 0\n3 12 0\n4 12 0\n"
                       "parameters 1\n1 ANGLE 1 1\ninteractions ANGLE " +
                       std::to_string(declared) + "\n";
    for (int k = 0; k < kEntries; ++k) {
      const int a = k % 4 + 1, b = (k + 1) % 4 + 1, c = (k + 2) % 4 + 1;
      if (const auto it = replaced.find(k); it != replaced.end()) {
        text += it->second + "\n";
      } else {
        text += "1 " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + "\n";
      }
      // Records the regular triple even for a replaced entry, so a caller whose replacement names
      // other atoms must correct the list afterwards.
      if (atoms) atoms->insert(atoms->end(), {a, b, c});
    }
    return text;
  };
  // Entries 150000 and 200000 keep their atoms (1 2 3).
  const std::map<int, std::string> harmless = {
      {1'500, "# near the start\n1 2 3 4"},      // k = 1500: atoms 1 2 3
      {150'000, "\n# second half\n1\t1 2 3"},   // blank line, comment, tab
      {200'000, "  1 1 2 3  # trailing"},           // k = 200000: atoms 1 2 3
  };
  std::vector<int> atoms;
  // The call also fills atoms, so the correction for entry 1500 can only follow it.
  write_file(tmp / "long.tpx", system(kEntries, harmless, &atoms));
  // The replacement of entry 1500 names atoms 2 3 4 for 1 2 3.
  atoms[3 * 1'500] = 2, atoms[3 * 1'500 + 1] = 3, atoms[3 * 1'500 + 2] = 4;
  Outcome r = index_run(GetParam(), (tmp / "long.tpx").string(), {}, tmp);
  ASSERT_EQ(r.status, 0) << r.err;
  // Compared as a whole: a printed difference of 4 MB texts would not help.
  EXPECT_TRUE(read_file(tmp / "out.idx") == index_text({{"Theta=1.0_1.00", atoms}}));

  struct Case {
    int declared;
    std::map<int, std::string> replaced;
    std::string message;  // after "<file>:"
  };
  const std::string section = "section 'interactions ANGLE' (line 9) declares ";
  const std::vector<Case> cases = {
      {kEntries, {{200'000, "1 1 2 5"}}, "200010: atom number '5' out of range (1 to 4)"},
      {kEntries, {{150'000, "# note\n1 1 2 3"}, {200'000, "2 1 2 3"}},
       "200011: parameter type '2' out of range (1 to 1)"},
      {kEntries, {{2'000, "1 1 2"}, {200'000, "1 1 2 5"}}, "2010: missing atom number"},
      {kEntries, {{kEntries - 1, "1 2 3 x"}}, "240009: expected atom number, found 'x'"},
      {kEntries - 1, {}, "240009: unexpected data line: " + section + "239999 entries"},
      {kEntries + 1, {}, "240010: " + section + "240001 entries but the file ends after 240000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    write_file(tmp / "bad.tpx", system(c.declared, c.replaced, nullptr));
    // A successful run has left an index here, so the check that a failed run writes none needs a
    // clean start.
    fs::remove(tmp / "out.idx");
    r = index_run(GetParam(), (tmp / "bad.tpx").string(), {}, tmp);
    EXPECT_EQ(r.status, 1);
    // The search starts at the bare file name, so the scratch directory in front of it does not
    // matter.
    EXPECT_NE(r.err.find("bad.tpx:" + c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(tmp / "out.idx"));
  }
}

TEST_P(BothBuilds, LongAtomSectionsReadAlikeInEveryPart) {
  // The atoms section is read in two halves as well; the masses must land
  // on the right atoms whatever odd lines stand on either side of the
  // split. Atom k (0-based) is on line 3 + k and light when k % 7 == 0;
  // angles (3j+1, 3j+2, 3j+3) cover every atom and -nohyd drops those with
  // a light one, so a shifted or misread mass changes the output.
  constexpr int kAtoms = 240'000;
  // k counts from 0 while the number written counts from 1, so atom k carries the number k + 1.
  const auto atom_line = [](int k) {
    return std::to_string(k + 1) + (k % 7 == 0 ? " 1.008 0.41" : " 12.011 -0.27");
  };
  // Replaces whole atom lines by index. The angle section is always complete, so a fault in these
  // files comes from the atoms section or its declared count.
  const auto system = [&](int declared, const std::map<int, std::string> &replaced) {
    std::string text = "run-input 1\natoms " + std::to_string(declared) + "\n";
    for (int k = 0; k < kAtoms; ++k) {
      const auto it = replaced.find(k);
      text += (it != replaced.end() ? it->second : atom_line(k)) + "\n";
    }
    text += "parameters 1\n1 ANGLE 1 1\ninteractions ANGLE " + std::to_string(kAtoms / 3) + "\n";
    for (int a = 1; a <= kAtoms; a += 3)
      text += "1 " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + 2) + "\n";
    return text;
  };
  std::vector<int> heavy;
  // Atoms a, a + 1 and a + 2 have the 0-based indices a - 1, a and a + 1. The angle at a = 1 is
  // dropped for index 0, a = 4 covers 3 to 5 and is kept, and a = 7 is dropped for index 7.
  for (int a = 1; a <= kAtoms; a += 3)
    if ((a - 1) % 7 != 0 && a % 7 != 0 && (a + 1) % 7 != 0) heavy.insert(heavy.end(), {a, a + 1, a + 2});
  const std::string expected = index_text({{"Theta=1.0_1.00", heavy}});

  // Same atoms, written in different ways (entries 1500, 150000 and 200000
  // are heavy, 210000 light).
  const std::vector<std::map<int, std::string>> alike = {
      {},
      {{1'500, "# near the start\n1501 12.011 -0.27"}},
      {{150'000, "\n# second half\n150001\t12.011 -0.27"},
       {200'000, "200001 1.2011e1 -0.27  # trailing"},
       {210'000, "210001 1.008e0 0.41"}},
  };
  // Each layout describes the same atoms, so one expected text serves them all.
  for (std::size_t i = 0; i < alike.size(); ++i) {
    SCOPED_TRACE("layout " + std::to_string(i));
    write_file(tmp / "atoms.tpx", system(kAtoms, alike[i]));
    const Outcome r = index_run(GetParam(), (tmp / "atoms.tpx").string(), {"-nohyd"}, tmp);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(tmp / "out.idx") == expected);
  }

  struct Case {
    int declared;
    std::map<int, std::string> replaced;
    std::string message;  // after "<file>:"
  };
  const std::vector<Case> cases = {
      {kAtoms, {{200'000, "200002 12.011 0"}},
       "200003: atom number 200002 out of sequence (expected 200001)"},
      {kAtoms, {{150'000, "# note\n150001 12.011 0"}, {200'000, "200001 12.011 x"}},
       "200004: expected charge, found 'x'"},
      {kAtoms, {{2'000, "2001 12.011"}, {200'000, "200002 12.011 0"}}, "2003: missing charge"},
      {kAtoms + 1, {},
       "240003: section 'atoms' (line 2) declares 240001 entries but only 240000 follow"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    write_file(tmp / "bad.tpx", system(c.declared, c.replaced));
    fs::remove(tmp / "out.idx");
    const Outcome r = index_run(GetParam(), (tmp / "bad.tpx").string(), {}, tmp);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("bad.tpx:" + c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(tmp / "out.idx"));
  }
}

// The interaction uses type 1, a plain angle. The cross term is merely declared as type 2, and
// that alone must stop an angle run.
TEST_P(BothBuilds, FlaggedAngleTypeWithoutNameIsFatal) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"CROSS_BB 1 2 3", "Bond-bond cross term"}, {"CROSS_BA 1 2 3 4", "Bond-angle cross term"}};
  for (const auto &[param, longname] : cases) {
    SCOPED_TRACE(longname);
    write_file(tmp / "cross.tpx",
               "run-input 1\natoms 3\n1 12 0\n2 12 0\n3 12 0\nparameters 2\n1 ANGLE 1 1\n2 " +
                   param + "\ninteractions ANGLE 1\n1 1 2 3\n");
    fs::remove(tmp / "out.idx");
    const Outcome r = index_run(GetParam(), (tmp / "cross.tpx").string(), {}, tmp);
    // Accepts any status but 0, so the message check below is what ties the failure to its cause.
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("Unsupported function type '" + longname + "' selected"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(tmp / "out.idx"));
    // Other kinds never look at angle parameters.
    EXPECT_EQ(index_run(GetParam(), (tmp / "cross.tpx").string(), {"-type", "dihedral"}, tmp).status, 0);
  }
}

TEST_P(BothBuilds, OverlongGroupNameIsCut) {
  // 3e38 still fits in a float, so both builds can read it. Printed in fixed notation it has 39
  // digits before the point, so the three numbers with their prefix and separators need 133
  // characters, more than the 124 that are kept.
  write_file(tmp / "huge.tpx",
             "run-input 1\natoms 3\n1 12 0\n2 12 0\n3 12 0\nparameters 1\n"
             "1 QANGLE 3e38 -3e38 3e38 0 0 0\ninteractions QANGLE 1\n1 1 2 3\n");
  const Outcome r = index_run(GetParam(), (tmp / "huge.tpx").string(), {}, tmp);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = read_file(tmp / "out.idx");
  const std::string header = text.substr(0, text.find('\n'));
  EXPECT_EQ(header.rfind("[ Q_th=", 0), 0u) << header;
  EXPECT_EQ(header.size(), 2 + 124 + 2u) << header;  // "[ " + 124 characters + " ]"
  // The cut must not reach past the name: the line end and the atom numbers follow unharmed.
  EXPECT_EQ(text.substr(header.size()), "\n     1     2     3\n");
}

TEST(Tagbend, MassJustBelowLimitDiffersBetweenPrecisions) {
  // 1.49999999 rounds to 1.5 in float (heavy) but stays below it in double.
  Scratch tmp;
  write_file(tmp / "edge.tpx",
             "run-input 1\natoms 3\n1 12 0\n2 1.49999999 0\n3 12 0\nparameters 1\n"
             "1 ANGLE 90 10\ninteractions ANGLE 1\n1 1 2 3\n");
  const std::string input = (tmp / "edge.tpx").string();
  const Outcome single = index_run(kFloat, input, {"-nohyd"}, tmp);
  ASSERT_EQ(single.status, 0) << single.err;
  EXPECT_EQ(read_file(tmp / "out.idx"), index_text({{"Theta=90.0_10.00", {1, 2, 3}}}));
  const Outcome dbl = index_run(kDouble, input, {"-nohyd"}, tmp);
  ASSERT_EQ(dbl.status, 0) << dbl.err;
  // out.idx still held the float result before this run, so an empty text shows that the double
  // build rewrote the file.
  EXPECT_EQ(read_file(tmp / "out.idx"), "");
}

TEST(Tagbend, MassesNearLimitConvertPerPrecision) {
  // Masses written in the forms the reader converts along different paths
  // (short decimals, long ones, exponents), each at the 1.5 limit of -nohyd:
  // kept means the middle atom was read as heavy in that precision.
  struct Case {
    const char *mass;
    bool kept_in_float, kept_in_double;
  };
  // Just below 1.5 floats lie about 1.2e-7 apart, so 1.49999997 rounds up to 1.5 while 1.4999999
  // rounds to the value beneath. Doubles lie about 2.2e-16 apart, so 1.4999999999999999 becomes
  // 1.5 in both. The mass is compared with its sign, which makes -1.5 light.
  const Case cases[] = {
      {"1.5", true, true},          {"1.500000", true, true},
      {"1.499999", false, false},   {"1.4999999", false, false},
      {"1.49999997", true, false},  {"1.4999999999999999", true, true},
      {"0.15e1", true, true},       {"149.999999e-2", true, false},
      {"-1.5", false, false},
  };
  Scratch tmp;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mass);
    write_file(tmp / "edge.tpx", std::string("run-input 1\natoms 3\n1 12 0\n2 ") + c.mass +
                                     " 0\n3 12 0\nparameters 1\n1 ANGLE 90 10\n"
                                     "interactions ANGLE 1\n1 1 2 3\n");
    for (const auto &[build, kept] : {std::pair{kFloat, c.kept_in_float}, {kDouble, c.kept_in_double}}) {
      const Outcome r = index_run(build, (tmp / "edge.tpx").string(), {"-nohyd"}, tmp);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(read_file(tmp / "out.idx"),
                kept ? index_text({{"Theta=90.0_10.00", {1, 2, 3}}}) : "")
          << build.name;
    }
  }
}

TEST_P(BothBuilds, HelpListsOptionsFilesAndDescription) {
  // Calls run directly, since help has to work without an input or output option.
  const Outcome r = run(GetParam(), {"-h"}, tmp);
  EXPECT_EQ(r.status, 0);
  // The help text is looked for on standard output, the precision of the build on standard error.
  for (const char *expected :
       {"tagbend makes an index file for calculation of\n",
        "angle distributions etc. It uses a run input file (.tpx) for the\n",
        "definitions of the angles, dihedrals etc.\n", "-type", "Type of angle",
        "angle, dihedral, improper or ryckaert-bellemans", "-[no]hyd",
        "Include angles with atoms with mass < 1.5", "-hq",
        "Ignore angles with atoms with mass < 1.5 and magnitude of their charge less than this "
        "value",
        "-s", "system.tpx", "-n", "angle.idx"})
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
  EXPECT_NE(r.err.find(GetParam().name == std::string("float") ? "single precision"
                                                               : "double precision"),
            std::string::npos)
      << r.err;
}

TEST_P(BothBuilds, CommandLineAndFileErrors) {
  // /dev/full can be opened for writing but refuses the data, which leads to the write error
  // instead of the open error. Cleanup removes the link and not the device.
  fs::create_symlink("/dev/full", tmp / "full.idx");
  const std::string input = data("filters.tpx");
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-bogus"}, "Unknown command-line option '-bogus'"},
      {{"stray"}, "Unexpected argument 'stray'"},
      {{"-s", input, "-hq", "abc"}, "Invalid value 'abc' for option -hq: expected a real number"},
      {{"-s", input, "-hq"}, "Option -hq needs a real value"},
      {{"-s", input, "-type", "torsion"},
       "Invalid value 'torsion' for option -type: expected angle, dihedral, improper or "
       "ryckaert-bellemans"},
      {{"-s", (tmp / "missing.tpx").string()}, "Cannot open run input file"},
      {{"-s", input, "-n", (tmp / "no-such-dir/out.idx").string()},
       "Cannot open file '" + (tmp / "no-such-dir/out.idx").string() + "' for writing"},
      {{"-s", input, "-n", (tmp / "full.idx").string()}, "Error writing or closing file"},
  };
  for (const auto &[args, message] : cases) {
    SCOPED_TRACE(args.front() + " ... " + args.back());
    // Uses run rather than index_run, so that each case controls its whole command line, including
    // a missing -s or -n.
    const Outcome r = run(GetParam(), args, tmp);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }
}

TEST_P(BothBuilds, MalformedRunInputIsReportedWithFileAndLine) {
  const std::string head = "run-input 1\natoms 3\n1 12 0\n2 12 0\n3 12 0\n";
  const std::string params = "parameters 2\n1 ANGLE 109.5 400\n2 PDIH 180 5 3\n";
  struct Case {
    std::string text;
    std::string message;  // after "<file>:"
  };
  // The binary input gives its length, because the zero byte inside would otherwise end the string
  // early. Faults found at the end of the input carry the number after the last line: three lines
  // of a cut atoms section give 4, and head alone gives 6.
  const std::vector<Case> cases = {
      {"", "1: not a run-input file"},
      {std::string("\x7f\x45\x4c\x46\0\x01", 6), "1: not a run-input file"},
      {"run-input 2\n", "1: unsupported format version 2"},
      {"run-input 1\natoms 2\n1 12 0\n", "4: section 'atoms' (line 2) declares 2 entries but the file ends after 1"},
      {"run-input 1\natoms 1\n1 12.0 abc\n", "3: expected charge, found 'abc'"},
      {"run-input 1\natoms 1\n2 12.0 0\n", "3: atom number 2 out of sequence (expected 1)"},
      {"run-input 1\natoms many\n", "2: expected atom count, found 'many'"},
      {head + "parameters 1\n1 WIGGLE 1 2\n", "7: unknown function type 'WIGGLE'"},
      {head + "parameters 1\n1 79 1 2\n", "7: function type '79' out of range (0 to 78)"},
      {head + "parameters 1\n1 ANGLE 109.5\n", "7: parameter type 1 (Harmonic angle) takes 2 values, found 1"},
      {head + "parameters 1\n1 ANGLE 1 2 3\n", "7: parameter type 1 (Harmonic angle) takes 2 values, found more: '3'"},
      {head + "parameters 1\n1 PDIH 180 5 2.5\n", "7: expected integer parameter, found '2.5'"},
      {head + params + "interactions ANGLE 1\n1 1 2 4\n", "10: atom number '4' out of range (1 to 3)"},
      {head + params + "interactions ANGLE 1\n3 1 2 3\n", "10: parameter type '3' out of range (1 to 2)"},
      {head + params + "interactions ANGLE 1\n1 1 2 99999999999999999999\n", "10: atom number '99999999999999999999' out of range"},
      {head + params + "interactions ANGLE 1\n2 1 2 3\n",
       "10: parameter type 2 is a Proper dihedral parameter, not a Harmonic angle one"},
      {head + params + "interactions ANGLE 1\n1 1 2\n", "10: missing atom number"},
      {head + params + "interactions ANGLE 1\n1 1 2 3 3\n", "10: unexpected field '3' after the last atom"},
      {head + params + "interactions ANGLE 1\n1 1 2 3\n1 1 2 3\n",
       "11: unexpected data line: section 'interactions ANGLE' (line 9) declares 1 entry"},
      {head + params + "interactions ANGLE 2\n1 1 2 3\ninteractions PDIH 0\n",
       "11: section 'interactions ANGLE' (line 9) declares 2 entries but only 1 follow"},
      {head + params + "interactions ANGLE 0\ninteractions ANGLE 0\n",
       "10: interactions of Harmonic angle already listed at line 9"},
      {head + params + "interactions ANGLE 600000000\n", "9: interaction count '600000000' out of range"},
      {head + params + "interactions 17.5 0\n", "9: expected function type, found '17.5'"},
      {head + "interactions ANGLE 0\n", "6: 'interactions' must follow the 'parameters' section"},
      {head, "6: missing 'parameters' section"},
      {head + params + "bonds 3\n", "9: unknown keyword 'bonds'"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    write_file(tmp / "bad.tpx", c.text);
    // Each case must show by itself that a rejected input leaves no index file.
    fs::remove(tmp / "out.idx");
    const Outcome r = index_run(GetParam(), (tmp / "bad.tpx").string(), {}, tmp);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("bad.tpx:" + c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(tmp / "out.idx"));
  }
}

}  // namespace
