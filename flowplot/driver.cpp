// The command line and the order of the stages.

#include <algorithm>
#include <cctype>
#include <new>
#include <ostream>

#include "common/safe_files.h"
#include "plot.h"
#include "png_apart.h"

namespace flowplot {

namespace {

// Takes a command line from its arguments to the written picture. run reads the options, settles
// the output's name and format, checks the target, loads each folder, draws the whole picture in
// memory and only then writes it. A stage that fails ends the call with a line on the error stream
// and the failure status, so a bad folder is found before any picture is written. Notes go to the
// error stream too, which keeps them out of a picture sent to standard output. run_command_line
// wraps run to report a lack of memory.
constexpr const char* kUsageLine =
    "usage: flowplot FOLDER [-o FILE] | flowplot FOLDER... -o FILE | flowplot --help | --version";

void print_help(std::ostream& out) {
  out << kUsageLine << "\n\n"
      << "Draws the Area and A/R curves of a Tarnwick or Oxmere run as one SVG picture.\n"
      << "FOLDER holds the deck and the two output files of one run; the program is\n"
      << "recognised by the file names.  With one FOLDER the picture is FOLDER/curves.svg;\n"
      << "with several, the runs are drawn into FILE, one colour each, for comparison,\n"
      << "their second derivatives in band widths.  The path of the file written is\n"
      << "printed on standard output.  Where a run's folder also holds its results file\n"
      << "(--json), each unusual sample shows its class (finding, rounding noise, end\n"
      << "effect) and, after --json=full, the curves are drawn from the values the run\n"
      << "held; a results file of another run is left out with a note.\n\n"
      << "  -o FILE     write the picture to FILE (- for standard output); FILE.html is\n"
      << "              a page that zooms and reads values, FILE.png an image, any\n"
      << "              other name SVG\n"
      << "  --help      show this text\n"
      << "  --version   show the version\n\n"
      << "Exit status: 0 when the picture is written, 2 on bad input (one line on\n"
      << "standard error names the file and the line or section).\n";
}

int usage_error(std::ostream& err, const std::string& why) {
  err << "flowplot: " << flow::printable_name(why) << "; " << kUsageLine << "\n";
  return kFailureStatus;
}

enum class Format { svg, html, png };

Format format_of(const fs::path& output) {
  std::string extension = output.extension().string();
  // Lower case first, so that "A.PNG" is taken as PNG; tolower needs the unsigned value, as a
  // negative char is outside its range.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  if (extension == ".html" || extension == ".htm") return Format::html;
  if (extension == ".png") return Format::png;
  return Format::svg;
}

// One line naming the file and what is wrong, control characters escaped.
int failure(std::ostream& err, const Status& status) {
  err << "flowplot: " << flow::printable_name(status.message) << "\n";
  return kFailureStatus;
}

// The help and the version must reach standard output.
int written_or_failed(std::ostream& out, std::ostream& err) {
  // Buffered text can fail as late as the flush, so the state is tested after it.
  out.flush();
  if (out) return 0;
  err << "flowplot: could not write to standard output\n";
  return kFailureStatus;
}

// Declared ahead because run_command_line calls it and its body comes later.
int run(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace

int run_command_line(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  try {
    return run(args, out, err);
  } catch (const std::bad_alloc&) {
    err << "flowplot: not enough memory to draw the picture\n";
    return kFailureStatus;
  }
}

namespace {

int run(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  std::vector<fs::path> folders;
  fs::path output;
  // Set by "--": what follows is a folder even when it begins with a dash.
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!options_done && arg == "--help") {
      print_help(out);
      return written_or_failed(out, err);
    }
    if (!options_done && arg == "--version") {
      out << "flowplot " << FLOWPLOT_VERSION << "\n";
      return written_or_failed(out, err);
    }
    if (!options_done && arg == "-o") {
      if (i + 1 == args.size()) return usage_error(err, "-o needs a file name");
      if (!output.empty()) return usage_error(err, "-o given twice");
      // The next argument is taken whatever it looks like, so "-o -" arrives here as a name and
      // "-o --help" names a file.
      output = args[++i];
    } else if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      return usage_error(err, "unknown option '" + arg + "'");
    } else {
      // A lone "-" is too short to be an option and counts as a folder.
      folders.push_back(arg);
    }
  }
  if (folders.empty()) return usage_error(err, "no folder given");
  if (folders.size() > 1 && output.empty()) return usage_error(err, "several folders need -o FILE");

  if (output.empty()) output = folders[0] / "curves.svg";
  // Standard output has no extension to go by and gets SVG.
  const bool to_stdout = output == "-";
  const Format format = to_stdout ? Format::svg : format_of(output);
  // Tested before any folder is loaded. render_png is called on an empty picture just for the
  // message it gives.
  if (format == Format::png && !png_available()) {
    std::string none;
    return failure(err, {output.string() + ": " + render_png("", none).message});
  }
  if (!to_stdout)
    if (Status s = check_target(output, folders); !s) return failure(err, s);
  std::vector<Run> runs(folders.size());
  for (std::size_t k = 0; k < folders.size(); ++k) {
    std::string note;  // a results file beside the report that is not drawn from
    // The first folder that fails ends the call, and the ones after it are not loaded; a note lets
    // the run go on.
    if (Status s = load_run(folders[k], runs[k], &note); !s) return failure(err, s);
    if (!note.empty()) err << "flowplot: note: " << flow::printable_name(note) << "\n";
  }
  std::string bytes;
  if (format == Format::html) {
    bytes = render_html(runs);
  } else if (format == Format::png) {
    // The PNG is made from the same SVG that the plain format writes.
    if (Status s = render_png_apart(render_svg(runs), bytes); !s)
      return failure(err, {output.string() + ": " + s.message});
  } else {
    bytes = render_svg(runs);
  }
  if (to_stdout) {
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return written_or_failed(out, err);
  }
  if (Status s = write_replacing(output, bytes); !s) return failure(err, s);
  // Printed once the write has succeeded, so a failed write leaves no path on standard output.
  out << flow::printable_name(output.string()) << "\n";
  return 0;
}

}  // namespace

}  // namespace flowplot
