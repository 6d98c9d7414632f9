/*
 * Checks how the sapi calls are routed to one of three fake engines by the global currentEngine.
 * Each fake appends its calls, prefixed with its kind number, to one shared list, so a test can
 * assert both which engine was reached and in what order.
 */
#include "engines/engineLayer.h"

#include <gtest/gtest.h>

#include "support/fakeEngine.h"

namespace {

class EngineLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    // This global outlives a test, and some tests leave it at 7 or ekEspeak, so it is set again
    // each time.
    currentEngine = ekFlite;
    install(ekBuiltin, {});
    install(ekFlite, {});
    install(ekEspeak, {});
  }
  void TearDown() override {
    // The fakes' callbacks capture this fixture, so they must not stay installed after it is gone.
    for (int kind : {ekBuiltin, ekFlite, ekEspeak}) sapiInstallEngine(kind, nullptr);
  }
  void install(int kind, FakeEngineConfig config) {
    sapiInstallEngine(kind, std::make_unique<FakeEngine>(kind, std::move(config),
                                                         [this](const std::string& c) { calls.push_back(c); }));
  }
  std::vector<std::string> calls;
};

TEST_F(EngineLayer, BeforeAnyInitEveryOperationGoesToKind4) {
  sapiSpeak("x");
  sapiStop();
  EXPECT_EQ(sapiVoiceCount(), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"4:speak(x)", "4:stop", "4:voiceCount"}));
}

TEST_F(EngineLayer, AnyKindButThreeAndFiveIsTheKind4EngineAndStaysCurrent) {
  EXPECT_TRUE(sapiInit(2, 1, 0, 7, ""));
  EXPECT_EQ(currentEngine, 7);
  VoiceParams p;
  sapiGetParams(p);
  EXPECT_EQ(p.engine, 7);
  EXPECT_EQ(p.voice, 2);
  VoiceInfo info;
  sapiVoiceInfo(1, info);
  EXPECT_EQ(info.engine, 7);
  EXPECT_EQ(calls.front(), "4:init(2,1,0,)");
}

TEST_F(EngineLayer, FailedInitLeavesTheKindCurrentAndDoesNotWait) {
  FakeEngineConfig failing;
  failing.initOk = false;
  install(ekEspeak, failing);
  EXPECT_FALSE(sapiInit(1, 0, 0, ekEspeak, ""));
  EXPECT_EQ(currentEngine, ekEspeak);
  // The single entry shows that no isSpeaking poll follows a failed init.
  EXPECT_EQ(calls, (std::vector<std::string>{"5:init(1,0,0,)"}));
}

TEST_F(EngineLayer, InitWaitsUntilTheEngineIsIdle) {
  FakeEngineConfig busy;
  install(ekBuiltin, busy);
  ASSERT_TRUE(sapiInit(1, 0, 0, ekBuiltin, ""));
  sapiSpeak("a");
  EXPECT_FALSE(sapiIsSpeaking(true));

  calls.clear();
  busy.speakingPollsAfterSpeak = 2;
  // The config is passed by value, so the new poll count needs a fresh install.
  install(ekBuiltin, busy);
  sapiSpeak("b");  // leaves the engine busy for two polls; the next init must poll them away
  ASSERT_TRUE(sapiInit(1, 0, 0, ekBuiltin, ""));
  // Two polls answer busy and the third idle, hence three entries.
  EXPECT_EQ(calls, (std::vector<std::string>{"3:speak(b)", "3:init(1,0,0,)", "3:isSpeaking", "3:isSpeaking",
                                             "3:isSpeaking"}));
}

TEST_F(EngineLayer, ParamsAndInfoCarryTheCurrentKind) {
  ASSERT_TRUE(sapiInit(1, 4, -2, ekEspeak, ""));
  VoiceParams p;
  sapiGetParams(p);
  EXPECT_EQ(p.engine, ekEspeak);
  EXPECT_EQ(p.rate, 4);
  EXPECT_EQ(p.pitch, -2);
  // Only the rate changes; the pitch of -2 read above must go back with it.
  p.rate = 9;
  sapiSetParams(p);
  EXPECT_EQ(calls.back(), "5:setParams(9,-2)");
}

}  // namespace
