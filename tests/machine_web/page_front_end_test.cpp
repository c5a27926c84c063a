// The page's keyboard: the page's key texts as BIOS key words, and the
// lead-out once the page ends the run.

#include "machine/web/page_front_end.h"

#include <gtest/gtest.h>

#include "fake_page.h"
#include "machine/front/key_words.h"
#include "machine/front/stop_request.h"

namespace machine::web {
namespace {

using testing::fake_page;

class PageFrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::reset_fake_page(); }
  void TearDown() override { testing::reset_fake_page(); }

  MachineConfig config_;
  PowerSwitch power_;
  bios::BiosServices bios_{power_, config_};
  PageFrontEnd front_end_{bios_};
};

bool operator==(const platform::KeyWord& a, const platform::KeyWord& b) {
  return a.char_code == b.char_code && a.scan_code == b.scan_code;
}

TEST_F(PageFrontEndTest, KeyTextsBecomeTheKeyScriptsKeyWords) {
  // Text that is no key (the page never sends any) types nothing.
  for (const char* text : {"{Enter}", "a", "{{", "{NoSuchKey}", "{F10}", "\xC3\xA9"}) {
    fake_page().keys.push_back(text);
  }
  const platform::KeyWord expected[] = {front::keys::ENTER,
                                        front::typed_key('a'),
                                        front::typed_key('{'),
                                        front::function_key(10),
                                        {0x82, 0x00}};  // é in code page 437, by Alt and keypad
  for (const platform::KeyWord& key : expected) {
    EXPECT_TRUE(front_end_.wait_for_key() == key);
  }
  EXPECT_EQ(fake_page().shown_waits, (std::vector<uint64_t>{1, 2, 3, 4, 5}));
  EXPECT_FALSE(front_end_.ended_by_page());
}

TEST_F(PageFrontEndTest, AnEndedRunIsLedOutAndCutWhenItWillNotLeave) {
  fake_page().keys.push_back("x");
  fake_page().keys.push_back(std::nullopt);
  fake_page().keys.push_back("{Enter}");  // typed after the end: never read
  EXPECT_TRUE(front_end_.wait_for_key() == front::typed_key('x'));
  for (uint32_t index = 0; index < front::LEAD_OUT_KEY_LIMIT; ++index) {
    const platform::KeyWord key = front_end_.wait_for_key();
    EXPECT_TRUE(key == (index % 2 == 0 ? front::LEAD_OUT_ESCAPE : front::LEAD_OUT_EXIT)) << index;
  }
  EXPECT_TRUE(front_end_.ended_by_page());
  EXPECT_EQ(fake_page().keys.size(), 1u);
  EXPECT_THROW(front_end_.wait_for_key(), PowerCut);
  EXPECT_TRUE(power_.is_off());
}

}  // namespace
}  // namespace machine::web
