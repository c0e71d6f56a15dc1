// Reads a Tarnwick and an Oxmere deck file, analyses both and prints one
// line for each: the status, the control point count and the sample count,
// or the first error line.
#include <flowpassage/flowpassage.h>

#include <cstdio>

template <typename Deck, typename Analyse>
int report(const char* name, const Deck& deck, Analyse analyse) {
  if (!deck.complete()) {
    std::printf("%s: deck error: %s\n", name, deck.messages.at(0).c_str());
    return 1;
  }
  const flowpassage::Result result = analyse(deck.input);
  if (!result.complete()) {
    std::printf("%s: error: %s\n", name, result.messages.at(0).c_str());
    return 1;
  }
  std::printf("%s: complete, %d control points, %d samples\n", name, result.area.control_points,
              result.area.sample_count);
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: consumer TARNWICK_DECK OXMERE_DECK\n");
    return 2;
  }
  std::printf("flowpassage %s\n", flowpassage::version());
  const int tarnwick = report(
      "Tarnwick", flowpassage::read_tarnwick_deck_file(argv[1]),
      [](const flowpassage::TarnwickInput& in) { return flowpassage::analyse_tarnwick(in); });
  const int oxmere =
      report("Oxmere", flowpassage::read_oxmere_deck_file(argv[2]),
             [](const flowpassage::OxmereInput& in) { return flowpassage::analyse_oxmere(in); });
  return tarnwick | oxmere;
}
