#include "reliability/cut_cases.h"

#include <gtest/gtest.h>

#include "reliability/program_run.h"

namespace reliability {

const std::vector<CutCase>& cut_cases() {
  static const std::vector<CutCase> cases = {
      // \MANY takes two POINTER blocks; the output lands in \WORK.
      {"D_many_demo",
       ImageKind::DEMO,
       {},
       "dWORK\\X.BU{Enter}\\MANY{Enter}",
       {"WORK/X.BU"},
       "WORK/X.BU",
       ""},
      // Two levels: two diverts before the first block.
      {"C_docs_demo",
       ImageKind::DEMO,
       {},
       "cWORK\\DOCS.HEX{Enter}\\WORK\\DOCS{Enter}",
       {"WORK/DOCS.HEX"},
       "WORK/DOCS.HEX",
       ""},
      // The root by sector reads: no divert at all.
      {"D_root_fat16",
       ImageKind::FAT16,
       {},
       "dSUB\\ROOT.BU{Enter}\\{Enter}",
       {"SUB/ROOT.BU"},
       "SUB/ROOT.BU",
       ""},
      // A relative path typed in lower case, on 16-bit FATs.
      {"D_sub_fat16",
       ImageKind::FAT16,
       {},
       "dSUB\\DEEP\\SUB.BU{Enter}sub{Enter}",
       {"SUB/DEEP/SUB.BU"},
       "SUB/DEEP/SUB.BU",
       ""},
      // Four levels; the pager is left on the second page and at the end.
      {"V_deep_demo",
       ImageKind::DEMO,
       {},
       "v1\\WORK\\DOCS\\ARCHIVE\\1999{Enter}{PgDn}{End}{PgUp}{Esc}{Esc}",
       {},
       "",
       ""},
      {"V_big_fat16", ImageKind::FAT16, {}, "v1\\BIG{Enter}{End}{PgUp}{Up}{Esc}{Esc}", {}, "", ""},
      // The back-up is taken, then three entries are made read-only: REPLACE
      // puts their attribute bytes back, in two blocks of 20000 bytes.
      {"REPLACE_big_fat16",
       ImageKind::FAT16,
       {{"dSUB\\BIG.BU{Enter}\\BIG{Enter}x", {}},
        {"",
         {"mattrib", "-i", "IMAGE", "+r", "::/BIG/F00001.TXT", "::/BIG/F00500.TXT",
          "::/BIG/F00697.TXT"}}},
       "r2SUB\\BIG.BU{Enter}\\BIG{Enter}",
       {},
       "",
       "\\BIG"},
      // \DST is \SRC without its long names: RESTORE gives them back.
      {"RESTORE_dst_fat16",
       ImageKind::FAT16,
       {{"dSUB\\SRC.BU{Enter}\\SRC{Enter}x", {}}},
       "r1SUB\\SRC.BU{Enter}\\DST{Enter}p",
       {"DST/"},
       "",
       "\\DST"},
      // The back-up with its long names is twice as long as \SHORTS: the
      // write runs past the end of its chain, and DOS gives it two more
      // clusters. Its entries lie further on than the live ones: cut
      // part-way, the directory loses the entries it held where the new
      // sectors now are.
      {"RESTORE_grow_fat16",
       ImageKind::FAT16,
       {{"dSUB\\LFNS.BU{Enter}\\LFNS{Enter}x", {}}},
       "r1SUB\\LFNS.BU{Enter}\\SHORTS{Enter}p",
       {"SHORTS/"},
       "",
       "\\SHORTS",
       2,
       EntryPlaces::SHIFTED},
      // The same on a diskette, where \SHORTS's one cluster has a FAT entry
      // that straddles two FAT sectors: the end mark there becomes a link
      // while the directory's entry already points at the chain, and no cut
      // between the two sectors may link it to the filler's clusters.
      // The output's entry needs a new cluster for \FULL, whose last one
      // has a straddling FAT entry: DOS links it on while \FULL's entry
      // already points at the chain.
      {"D_grow_straddle_floppy",
       ImageKind::FLOPPY,
       {},
       "dFULL\\X.BU{Enter}\\SUB{Enter}",
       {"FULL/X.BU"},
       "FULL/X.BU",
       "",
       2,
       EntryPlaces::KEPT,
       1365},
      {"RESTORE_straddle_floppy",
       ImageKind::FLOPPY,
       {{"dSUB\\LFNS.BU{Enter}\\LFNS{Enter}x", {}}},
       "r1SUB\\LFNS.BU{Enter}\\SHORTS{Enter}p",
       {"SHORTS/"},
       "",
       "\\SHORTS",
       1,
       EntryPlaces::SHIFTED,
       682},
  };
  return cases;
}

void PrintTo(const CutCase& cut_case, std::ostream* out) {
  *out << cut_case.name;
}

bool run_setup(const std::vector<SetupStep>& steps, const std::string& image,
               const outside::TempDir& dir) {
  for (const SetupStep& step : steps) {
    if (!step.folioglyph_keys.empty()) {
      ProgramRun run = run_program({image, step.folioglyph_keys}, dir);
      EXPECT_EQ(run.exit_status, EXIT_PROGRAM) << step.folioglyph_keys << "\n" << run.stderr_text;
      if (run.exit_status != EXIT_PROGRAM) return false;
    }
    if (!step.command.empty()) {
      std::vector<std::string> argv = step.command;
      for (std::string& argument : argv) {
        if (argument == "IMAGE") argument = image;
      }
      outside::CommandResult result = outside::run_command(argv, {{"MTOOLS_SKIP_CHECK", "1"}});
      EXPECT_TRUE(result.ok()) << argv[0] << ": " << result.output();
      if (!result.ok()) return false;
    }
  }
  return true;
}

const CutCase& cut_case_named(const std::string& name) {
  for (const CutCase& cut_case : cut_cases()) {
    if (name == cut_case.name) return cut_case;
  }
  ADD_FAILURE() << "no cut case " << name;
  return cut_cases().front();
}

}  // namespace reliability
