// The steps of the main loop's reset that belong to the parts built on the
// frame. Each part fills its own step when it joins the program.

#include "shell/program.h"

namespace folioglyph {

// The input file of the input sources (close_input).
void Program::close_input() { input_source.close_input(); }

// The output file of D and C (close_output).
void Program::close_output() { output_file.close_output(); }

// pointer_rw, the read/write handle on \POINTER of REPLACE and RESTORE.
void Program::close_pointer_rw() { pointer_rw.close(platform.dos); }

// The view buffer's line_end := 80.
void Program::reset_view_layout() { view_buffer.reset_layout(); }

}  // namespace folioglyph
