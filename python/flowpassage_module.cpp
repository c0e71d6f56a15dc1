// The Python module flowpassage: the library's deck readers and analyses
// (include/flowpassage/flowpassage.h) with NumPy arrays in and out.  A deck
// or analysis error raises flowpassage.Error carrying the program's lines,
// its exit status and the program's name; inputs no deck can give raise
// ValueError.  The GIL is released while a deck is read or a curve is
// analysed, so analyses on several Python threads run at once.
#include <pybind11/eval.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "flowpassage/flowpassage.h"

namespace py = pybind11;
namespace fp = flowpassage;

namespace {

// The programs' exit statuses after an error.
constexpr int kTarnwickFailed = 1;
constexpr int kOxmereFailed = 2;

// What raise needs to know about a program to fill the status and program fields of a Python
// Error.
struct Program {
  const char* name;
  int failed_status;
};
constexpr Program kTarnwick = {"Tarnwick", kTarnwickFailed};
constexpr Program kOxmere = {"Oxmere", kOxmereFailed};

// flowpassage.Error, set when the module loads; the module holds it.
py::handle error_type;

// flowpassage.AnalysisOverflow, a kind of Error.
py::handle overflow_type;

[[noreturn]] void raise(const Program& program, const std::vector<std::string>& lines,
                        bool overflowed = false) {
  const py::handle type = overflowed ? overflow_type : error_type;
  py::object error = type(lines, program.failed_status, program.name);
  PyErr_SetObject(type.ptr(), error.ptr());
  // Picks up the error set on the line above, so that one must come first; pybind11 then hands it
  // back to the interpreter at the end of the call.
  throw py::error_already_set();
}

template <typename T>
py::array_t<T> array(const std::vector<T>& values) {
  // With no base object given, pybind11 copies the values, so the NumPy array outlives the vector
  // and writing to it leaves the result unchanged.
  return py::array_t<T>(static_cast<py::ssize_t>(values.size()), values.data());
}

// Values held in single precision come back as float32, the others as
// float64.
py::array held(const std::vector<double>& values, bool single) {
  if (!single) return array(values);
  // Narrowing loses nothing here: a value that began as a float comes back from double as the same
  // float.
  return array(std::vector<float>(values.begin(), values.end()));
}

// An argument as NumPy makes an array of it, refused (TypeError) unless its
// items are real numbers: integers or floating point, not text, complex
// numbers, booleans or other objects, which a cast would quietly turn into
// numbers or lose a part of.
py::array real_array(const py::handle& given, const char* name) {
  // asarray also takes lists, tuples and scalars. An empty list becomes an empty float64 array and
  // passes the kind test; a bare number becomes an array of no dimensions and is refused further
  // down.
  py::array values = py::module_::import("numpy").attr("asarray")(given);
  const char kind = values.dtype().kind();
  // NumPy's kind codes: i is signed, u unsigned, f floating point. Booleans (b), complex numbers
  // (c), text (U, S) and objects (O) fall outside and are named by their dtype in the message.
  if (kind != 'i' && kind != 'u' && kind != 'f') {
    throw py::type_error(std::string(name) + " must hold real numbers, not " +
                         std::string(py::str(values.dtype())));
  }
  // vector_of copies size() items in a row, so a 2 x 3 array would otherwise pass as six values.
  if (values.ndim() != 1) throw py::value_error(std::string(name) + " must be one-dimensional");
  return values;
}

template <typename T>
std::vector<T> vector_of(const py::handle& given, const char* name) {
  // c_style makes the items contiguous, which the pointer range below relies on: a slice such as
  // a[::2] is packed into a new array first. forcecast allows casts that lose precision, such as
  // float64 to float32, so range checks have to come before this call.
  const auto values =
      py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(real_array(given, name));
  if (!values) throw py::error_already_set();
  return std::vector<T>(values.data(), values.data() + values.size());
}

// The smallest magnitude that rounds to an infinite float32: the largest
// float and half its last step, which rounds to even, away from it.
constexpr double kPastSingle = 0x1.ffffffp127;

// A finite number too large for float32, which the conversion would make
// infinite: an overflow (OverflowError), not a value that is not finite.
void check_single(double value, const char* name) {
  // Infinities and NaN pass on purpose, since float32 can hold them; only a finite value that
  // would turn infinite is stopped. So 1e39 raises OverflowError, while inf goes through as inf.
  if (std::isfinite(value) && std::fabs(value) >= kPastSingle) {
    throw std::overflow_error(std::string(name) + ": " +
                              py::repr(py::float_(value)).cast<std::string>() +
                              " overflows float32, the precision the deck reader holds it in");
  }
}

// The array held as float32, by NumPy's own cast once no value overflows.
std::vector<float> singles_of(const py::handle& given, const char* name) {
  const py::array values = real_array(given, name);
  // Items that are float16 or float32 already fit, so they skip the extra pass. Integers and wider
  // floats are looked at as doubles first.
  if (values.dtype().kind() != 'f' || values.itemsize() > 4) {
    for (double v : vector_of<double>(values, name)) check_single(v, name);
  }
  // The cast starts again from the NumPy array, not from the doubles just checked, so each value
  // is converted to float32 by NumPy itself.
  return vector_of<float>(values, name);
}

// The counterpart of singles_of for one number, which pybind11 has already turned into a double.
float single_of(double value, const char* name) {
  check_single(value, name);
  return static_cast<float>(value);
}

// Gives each range as a (first, last, samples) tuple, in the order of the list; an empty list
// stays empty.
py::list ranges(const std::vector<fp::ThetaRange>& list) {
  py::list out;
  for (const fp::ThetaRange& r : list) out.append(py::make_tuple(r.first, r.last, r.samples));
  return out;
}

// One curve of a result, with the precision its values were held in.
struct Curve {
  // The flag is kept beside the values because a Curve is handed to Python on its own, where the
  // Result that knows its precision is out of reach.
  fp::CurveResult curve;
  bool single;
};

// A result and the program it came from.
struct Result {
  // After wrap, the area and ratio inside this member are moved from; read the curves from the two
  // Curve members below instead.
  fp::Result result;
  Curve area, ratio;
};

// Splits the library's result without copying its arrays. The order matters: both curves must be
// moved out before the rest is, or they would leave with it and the Curve members would be empty.
Result wrap(fp::Result result) {
  Result out;
  const bool single = result.values_single;
  out.area = {std::move(result.area), single};
  out.ratio = {std::move(result.ratio), single};
  out.result = std::move(result);
  return out;
}

// Deck inputs as Python sees them.
struct TarnwickDeck {
  std::string title;
  // The same input type that analyse takes, so a deck goes to the analysis without conversion.
  fp::TarnwickInput input;
};
struct OxmereDeck {
  std::string title;
  fp::OxmereInput input;
};

// Results whose Python objects are gone, kept for the thread's next
// analysis to free while it runs without the GIL: freeing a result's arrays
// under the GIL would hold back every other thread's call.  The list is
// short (a thread that drops many results without analysing again frees
// them past kMostSpent at once), and a thread's list goes with it.
constexpr std::size_t kMostSpent = 16;
// Being thread_local, the list needs no lock, even though analysed empties it without holding the
// GIL.
thread_local std::vector<std::unique_ptr<Result>> spent;

// Hands a Python object's result to the thread's spent list.
struct SpendResult {
  // Runs when Python drops the last reference to a Result. It must not throw, because it is called
  // from a destructor.
  void operator()(Result* result) const noexcept {
    // Takes ownership with the ordinary deleter, so freeing the result really deletes it and
    // doesn't come back here.
    std::unique_ptr<Result> owned(result);
    // With 16 results waiting, the next one frees them all and is then stored alone, so the list
    // never grows past 16.
    if (spent.size() >= kMostSpent) spent.clear();
    try {
      // If the list can't grow, push_back throws before it moves from owned, which therefore still
      // holds the result and deletes it on leaving this function.
      spent.push_back(std::move(owned));
    } catch (const std::bad_alloc&) {  // freed here instead
    }
  }
};
using ResultHolder = std::unique_ptr<Result, SpendResult>;

// Runs an analysis without the GIL, with all the work of its result there
// too (the spent results freed, the result wrapped on the heap), so the GIL
// is taken back only to hand the result to Python or raise the error.
template <typename Analyse>
ResultHolder analysed(const Program& program, const Analyse& analyse) {
  // These three outlive the block below and carry its outcome across to the part that holds the
  // GIL. They are plain C++ objects, so they can be filled without it.
  std::unique_ptr<Result> out;
  std::vector<std::string> lines;
  bool overflowed = false;
  {
    // Until this block ends no Python object may be created, read or released. If something throws
    // inside, the destructor takes the GIL back before the exception reaches pybind11.
    py::gil_scoped_release free;
    // Done before the analysis, so the memory of the old results is available to the new one.
    spent.clear();
    fp::Result result = analyse();
    if (result.complete()) {
      out = std::make_unique<Result>(wrap(std::move(result)));
    } else {
      // Moved out because result is destroyed at the end of the block, before raise can use its
      // messages.
      lines = std::move(result.messages);
      overflowed = result.overflowed;
    }
  }
  // out is null exactly when the analysis was not complete. The raise waits until here because it
  // needs the GIL.
  if (!out) raise(program, lines, overflowed);
  // Swaps the plain deleter for SpendResult: from here on, dropping the result puts it on the
  // spent list instead of freeing it at once.
  return ResultHolder(out.release());
}

// Capturing by reference is enough, since analysed runs the lambda before it returns and the
// caller's input lives at least that long.
ResultHolder analyse(const fp::TarnwickInput& input, int threads) {
  return analysed(kTarnwick, [&] { return fp::analyse_tarnwick(input, threads); });
}

ResultHolder analyse(const fp::OxmereInput& input, int threads) {
  return analysed(kOxmere, [&] { return fp::analyse_oxmere(input, threads); });
}

// Deck can't be deduced and is named by the caller; the reader and its source are. Unlike
// analysed, this returns the deck by value and leaves the spent list alone.
template <typename Deck, typename Read, typename Source>
auto read(const Program& program, Read read_deck, const Source& source) {
  Deck deck;
  {
    // The source is a C++ string or path by now, so the reader needs nothing from Python while the
    // GIL is free.
    py::gil_scoped_release free;
    deck = read_deck(source);
  }
  // Deck errors leave the overflow flag at its default, so they are raised as plain Error.
  if (!deck.complete()) raise(program, deck.messages);
  return deck;
}

// Keeps only the title and the input. The messages of a failed deck have already gone into the
// exception, and an incomplete deck doesn't get this far.
TarnwickDeck tarnwick_deck(const fp::TarnwickDeck& deck) { return {deck.title, deck.input}; }
OxmereDeck oxmere_deck(const fp::OxmereDeck& deck) { return {deck.title, deck.input}; }

}  // namespace

PYBIND11_MODULE(flowpassage, m) {
  m.doc() =
      "The Tarnwick (natural cubic spline) and Oxmere (Bezier curve) analyses of a flow "
      "passage's Area and A/R curves, in process.";
  m.attr("__version__") = fp::version();

  // Run with the module's dictionary as its globals, so both classes become attributes of the
  // module. AnalysisOverflow has two bases, so either "except Error" or "except OverflowError"
  // catches it. It replaces args after the base constructor has run, which changes the text shown
  // but leaves lines as the program gave them.
  py::exec(R"(
class Error(Exception):
    """A deck or an analysis ended with an error: `lines` holds the program's
    message lines, `status` the exit status the program gives and `program`
    its name."""
    def __init__(self, lines, status, program):
        super().__init__("\n".join(lines))
        self.lines = list(lines)
        self.status = status
        self.program = program


class AnalysisOverflow(Error, OverflowError):
    """An analysis of finite values overflowed: a value it works out from
    them grew past the largest number of the precision it is held in.
    `lines` holds the program's lines for it, as for any Error."""
    def __init__(self, lines, status, program):
        super().__init__(lines, status, program)
        self.args = ("the analysis overflows: a value worked out from the finite input is too "
                     "large for its precision\n" + "\n".join(lines),)
)",
           m.attr("__dict__"));
  // Must follow the exec above, which creates the classes. Both handles are borrowed and add no
  // reference of their own.
  error_type = m.attr("Error");
  overflow_type = m.attr("AnalysisOverflow");

  // No constructor is bound, so Python gets a Curve only from a Result. The array properties build
  // a new array each time they are read; a caller that loops over one should keep it in a
  // variable. Those made by held are float32 or float64 by the curve's flag, those made by array
  // keep the element type of their vector.
  py::class_<Curve>(m, "Curve", "One curve of a result.")
      .def_property_readonly("control_points",
                             [](const Curve& c) { return c.curve.control_points; })
      .def_property_readonly("intervals", [](const Curve& c) { return c.curve.intervals; })
      .def_property_readonly("sample_count", [](const Curve& c) { return c.curve.sample_count; })
      .def_property_readonly("control_theta",
                             [](const Curve& c) { return held(c.curve.control_theta, c.single); })
      .def_property_readonly("control_value",
                             [](const Curve& c) { return held(c.curve.control_value, c.single); })
      .def_property_readonly("sample_theta",
                             [](const Curve& c) { return held(c.curve.sample_theta, c.single); })
      .def_property_readonly("sample_value",
                             [](const Curve& c) { return held(c.curve.sample_value, c.single); })
      .def_property_readonly("sample_d2", [](const Curve& c) { return array(c.curve.sample_d2); })
      .def_property_readonly("factor", [](const Curve& c) { return double(c.curve.factor); })
      .def_property_readonly("mean", [](const Curve& c) { return double(c.curve.mean); })
      .def_property_readonly("std_dev", [](const Curve& c) { return double(c.curve.std_dev); })
      .def_property_readonly("band",
                             [](const Curve& c) {
                               // Widened so that Python receives ordinary floats, whatever
                               // precision the field has.
                               return py::make_tuple(double(c.curve.band_lower),
                                                     double(c.curve.band_upper));
                             })
      .def_property_readonly("rounding_floor",
                             [](const Curve& c) { return c.curve.rounding_floor; })
      .def_property_readonly(
          "end_zones",
          [](const Curve& c) { return py::make_tuple(c.curve.end_low, c.curve.end_high); })
      .def_property_readonly("unusual_sample",
                             [](const Curve& c) { return array(c.curve.unusual_sample); })
      .def_property_readonly("unusual_theta",
                             [](const Curve& c) { return held(c.curve.unusual_theta, c.single); })
      .def_property_readonly("unusual_d2", [](const Curve& c) { return array(c.curve.unusual_d2); })
      .def_property_readonly("unusual_value",
                             [](const Curve& c) { return held(c.curve.unusual_value, c.single); })
      .def_property_readonly("unusual_class",
                             [](const Curve& c) {
                               // One name for each entry of unusual_class, in the same order.
                               py::list out;
                               for (fp::FindingClass k : c.curve.unusual_class)
                                 out.append(fp::class_name(k));
                               return out;
                             })
      .def_property_readonly("ranges", [](const Curve& c) { return ranges(c.curve.ranges); })
      .def_property_readonly("finding_ranges",
                             [](const Curve& c) { return ranges(c.curve.finding_ranges); })
      .def_property_readonly("largest_excess",
                             [](const Curve& c) -> py::object {
                               // A negative excess marks that there is none and becomes None; zero
                               // is a real value and comes back as 0.0.
                               if (c.curve.largest_excess < 0) return py::none();
                               return py::float_(c.curve.largest_excess);
                             })
      .def_property_readonly("fair", [](const Curve& c) { return held(c.curve.fair, c.single); })
      .def_property_readonly("suspect_station",
                             [](const Curve& c) { return array(c.curve.suspect_station); })
      .def_property_readonly("suspect_theta",
                             [](const Curve& c) { return held(c.curve.suspect_theta, c.single); })
      .def_property_readonly("suspect_value",
                             [](const Curve& c) { return held(c.curve.suspect_value, c.single); })
      .def_property_readonly("suspect_fair",
                             [](const Curve& c) { return held(c.curve.suspect_fair, c.single); });

  // ResultHolder as the holder type is what routes the end of a Python Result through SpendResult.
  // The area and ratio properties return copies, so a Curve stays usable after its Result is gone,
  // at the cost of copying its arrays on each access.
  py::class_<Result, ResultHolder>(m, "Result", "A complete analysis.")
      .def_property_readonly("messages", [](const Result& r) { return r.result.messages; })
      .def_property_readonly("values_single",
                             [](const Result& r) { return r.result.values_single; })
      .def_property_readonly("tt_position", [](const Result& r) { return r.result.tt_position; })
      .def_property_readonly("q1", [](const Result& r) { return r.result.q1; })
      .def_property_readonly("q2", [](const Result& r) { return r.result.q2; })
      .def_property_readonly("q1_theta", [](const Result& r) { return r.result.q1_theta; })
      .def_property_readonly("q2_theta", [](const Result& r) { return r.result.q2_theta; })
      .def_property_readonly("exact_thetas", [](const Result& r) { return r.result.exact_thetas; })
      .def_property_readonly("area", [](const Result& r) { return r.area; })
      .def_property_readonly("ratio", [](const Result& r) { return r.ratio; })
      .def_property_readonly("unified", [](const Result& r) {
        // A reference is enough: the held and array calls below copy what they need before the
        // lambda returns.
        const fp::UnifiedRows& u = r.result.unified;
        const bool single = r.result.values_single;
        py::dict out;
        // These three columns follow the precision flag, while the two quotient columns after them
        // go through array and keep the type they are stored in.
        out["theta"] = held(u.theta, single);
        out["area"] = held(u.area, single);
        out["ratio"] = held(u.ratio, single);
        out["area_over_q1"] = array(u.area_over_q1);
        out["ratio_over_q2"] = array(u.ratio_over_q2);
        return out;
      });

  // The four curve arrays come out as float32, the type in which the input stores them; the
  // scalars are widened to Python floats.
  py::class_<TarnwickDeck>(m, "TarnwickDeck", "A Tarnwick deck as its reader holds it.")
      .def_property_readonly("title", [](const TarnwickDeck& d) { return d.title; })
      .def_property_readonly("area_theta",
                             [](const TarnwickDeck& d) { return array(d.input.area.theta); })
      .def_property_readonly("area_value",
                             [](const TarnwickDeck& d) { return array(d.input.area.value); })
      .def_property_readonly("ratio_theta",
                             [](const TarnwickDeck& d) { return array(d.input.ratio.theta); })
      .def_property_readonly("ratio_value",
                             [](const TarnwickDeck& d) { return array(d.input.ratio.value); })
      .def_property_readonly("area_factor",
                             [](const TarnwickDeck& d) { return double(d.input.area_factor); })
      .def_property_readonly("ratio_factor",
                             [](const TarnwickDeck& d) { return double(d.input.ratio_factor); })
      .def_property_readonly("tt_position",
                             [](const TarnwickDeck& d) { return double(d.input.tt_position); });

  // Here area and ratio hold control values alone, without thetas, and come out as float64.
  py::class_<OxmereDeck>(m, "OxmereDeck", "An Oxmere deck as its reader holds it.")
      .def_property_readonly("title", [](const OxmereDeck& d) { return d.title; })
      .def_property_readonly("area", [](const OxmereDeck& d) { return array(d.input.area); })
      .def_property_readonly("ratio", [](const OxmereDeck& d) { return array(d.input.ratio); })
      .def_property_readonly("area_factor",
                             [](const OxmereDeck& d) { return double(d.input.area_factor); })
      .def_property_readonly("ratio_factor",
                             [](const OxmereDeck& d) { return double(d.input.ratio_factor); })
      .def_property_readonly("tt_position",
                             [](const OxmereDeck& d) { return d.input.tt_position; });

  m.def(
      "read_tarnwick_deck",
      [](const std::string& text) {
        // The text was copied into a C++ string before this lambda runs, which is what lets read
        // release the GIL while parsing it.
        return tarnwick_deck(read<fp::TarnwickDeck>(
            kTarnwick, [](const std::string& t) { return fp::read_tarnwick_deck(t); }, text));
      },
      py::arg("text"),
      "Reads a Tarnwick deck from its text; raises Error with the program's lines.");
  m.def(
      "read_tarnwick_deck_file",
      [](const std::filesystem::path& path) {
        // pybind11's filesystem support accepts a str or a path object such as pathlib.Path for
        // this argument.
        return tarnwick_deck(read<fp::TarnwickDeck>(kTarnwick, fp::read_tarnwick_deck_file, path));
      },
      py::arg("path"), "Reads a Tarnwick deck file; raises Error with the program's lines.");
  m.def(
      "read_oxmere_deck",
      [](const std::string& text) {
        // Takes the same route as the Tarnwick reader; only the deck type and the program named in
        // an Error differ.
        return oxmere_deck(read<fp::OxmereDeck>(
            kOxmere, [](const std::string& t) { return fp::read_oxmere_deck(t); }, text));
      },
      py::arg("text"),
      "Reads an Oxmere deck from its text; raises Error with the program's lines.");
  m.def(
      "read_oxmere_deck_file",
      [](const std::filesystem::path& path) {
        // The library function is passed directly, as it takes the path just as read hands it
        // over.
        return oxmere_deck(read<fp::OxmereDeck>(kOxmere, fp::read_oxmere_deck_file, path));
      },
      py::arg("path"), "Reads an Oxmere deck file; raises Error with the program's lines.");

  // The first of two overloads. pybind11 tries them in the order they are defined: a TarnwickDeck
  // matches here, while arrays fail to convert and fall through to the next one.
  m.def(
      "analyse_tarnwick",
      [](const TarnwickDeck& deck, int threads) { return analyse(deck.input, threads); },
      py::arg("deck"), py::arg("threads") = 1,
      "Analyses a Tarnwick deck on at most `threads` threads (0: one per core; below 0 raises "
      "ValueError; the result does not depend on it).  Raises Error with the program's lines.");
  m.def(
      "analyse_tarnwick",
      [](const py::object& area_theta, const py::object& area_value, const py::object& ratio_theta,
         const py::object& ratio_value, double area_factor, double ratio_factor, double tt_position,
         int threads) {
        // The input is built completely while the GIL is held, because the conversions call NumPy;
        // analyse releases it only afterwards.
        fp::TarnwickInput in;
        // Braces evaluate from left to right, so if both arrays are bad, the error names
        // area_theta. The order must match the fields: thetas first, then values.
        in.area = {singles_of(area_theta, "area_theta"), singles_of(area_value, "area_value")};
        in.ratio = {singles_of(ratio_theta, "ratio_theta"), singles_of(ratio_value, "ratio_value")};
        // Refuses a finite number too large for float32, so an area_factor of 1e39 raises
        // OverflowError with the argument's name instead of becoming infinite.
        in.area_factor = single_of(area_factor, "area_factor");
        in.ratio_factor = single_of(ratio_factor, "ratio_factor");
        in.tt_position = single_of(tt_position, "tt_position");
        return analyse(in, threads);
      },
      py::arg("area_theta"), py::arg("area_value"), py::arg("ratio_theta"), py::arg("ratio_value"),
      py::arg("area_factor"), py::arg("ratio_factor"), py::arg("tt_position"),
      py::arg("threads") = 1,
      "Analyses Tarnwick curves given as arrays (held as float32, as the deck reader holds "
      "them) on at most `threads` threads (0: one per core; below 0 raises ValueError); raises "
      "Error with the program's lines.");
  m.def(
      "analyse_oxmere",
      [](const OxmereDeck& deck, int threads, bool exact_thetas) {
        // A copy, because the flag is set on it: the deck held by Python stays as it was read and
        // can be analysed both ways. By the rule in the text below, with n = 7 point 2 lies at 2 x
        // 51 = 102 without exact_thetas and at about 102.857 with it.
        fp::OxmereInput in = deck.input;
        in.exact_thetas = exact_thetas;
        return analyse(in, threads);
      },
      py::arg("deck"), py::arg("threads") = 1, py::arg("exact_thetas") = false,
      "Analyses an Oxmere deck on at most `threads` threads (0: one per core; below 0 raises "
      "ValueError); `exact_thetas` places control point i at i x 360 / n rather than "
      "i x (360 div n).  Raises Error with the program's lines.");
  m.def(
      "analyse_oxmere",
      [](const py::object& area, const py::object& ratio, double area_factor, double ratio_factor,
         double tt_position, int threads, bool exact_thetas) {
        fp::OxmereInput in;
        // Control values stay in double precision, so they skip the float32 check that the
        // Tarnwick arrays go through.
        in.area = vector_of<double>(area, "area");
        in.ratio = vector_of<double>(ratio, "ratio");
        // The two factors are held as floats even though the curves are doubles, so they are
        // checked and rounded like Tarnwick's.
        in.area_factor = single_of(area_factor, "area_factor");
        in.ratio_factor = single_of(ratio_factor, "ratio_factor");
        // Stored as the double it came as, unlike the Tarnwick tt_position, which is narrowed to
        // float.
        in.tt_position = tt_position;
        in.exact_thetas = exact_thetas;
        return analyse(in, threads);
      },
      py::arg("area"), py::arg("ratio"), py::arg("area_factor"), py::arg("ratio_factor"),
      py::arg("tt_position"), py::arg("threads") = 1, py::arg("exact_thetas") = false,
      "Analyses Oxmere curves given as their control values (real numbers; anything else "
      "raises TypeError) on at most `threads` threads (0: one per core; below 0 raises "
      "ValueError); `exact_thetas` places control point i at i x 360 / n rather than "
      "i x (360 div n).  Raises Error with the program's lines.");
}
