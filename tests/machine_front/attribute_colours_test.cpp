#include "machine/front/attribute_colours.h"

#include <gtest/gtest.h>

namespace machine::front {
namespace {

// Terminal colour numbers (curses order: red is 1, blue is 4).
constexpr uint8_t BLACK = 0, RED = 1, GREEN = 2, YELLOW = 3, BLUE = 4, MAGENTA = 5, CYAN = 6,
                  WHITE = 7;
constexpr uint8_t BRIGHT = 8;

struct AttributeCase {
  uint8_t attribute;
  uint8_t foreground;
  uint8_t background;
  Blink blink;
};

TEST(AttributeColours, SwapsRedAndBlueKeepsBrightAndBlink) {
  const AttributeCase cases[] = {
      {0x07, WHITE, BLACK, Blink::OFF},            // light grey on black
      {0x08, BLACK | BRIGHT, BLACK, Blink::OFF},   // dark grey
      {0x01, BLUE, BLACK, Blink::OFF},             // PC blue is bit 0
      {0x04, RED, BLACK, Blink::OFF},              // PC red is bit 2
      {0x0A, GREEN | BRIGHT, BLACK, Blink::OFF},   // light green
      {0x0C, RED | BRIGHT, BLACK, Blink::OFF},     // light red
      {0x0E, YELLOW | BRIGHT, BLACK, Blink::OFF},  // yellow
      {0x0F, WHITE | BRIGHT, BLACK, Blink::OFF},   // bright white
      {0x03, CYAN, BLACK, Blink::OFF},
      {0x05, MAGENTA, BLACK, Blink::OFF},
      {0x1E, YELLOW | BRIGHT, BLUE, Blink::OFF},  // yellow on blue
      {0x30, BLACK, CYAN, Blink::OFF},            // black on cyan
      {0x40, BLACK, RED, Blink::OFF},             // black on red
      {0x4F, WHITE | BRIGHT, RED, Blink::OFF},    // bright white on red
      {0x87, WHITE, BLACK, Blink::ON},            // blinking light grey
      {0xF9, BLUE | BRIGHT, WHITE, Blink::ON},    // bit 7 is blink, not a bright background
  };
  for (const AttributeCase& test : cases) {
    const TerminalColour colour = terminal_colour(test.attribute);
    EXPECT_EQ(colour.foreground, test.foreground) << "attribute " << int(test.attribute);
    EXPECT_EQ(colour.background, test.background) << "attribute " << int(test.attribute);
    EXPECT_EQ(colour.blink, test.blink) << "attribute " << int(test.attribute);
  }
}

}  // namespace
}  // namespace machine::front
