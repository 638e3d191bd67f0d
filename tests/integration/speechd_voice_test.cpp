// Against the private speech-dispatcher that the CTest fixture starts
// (scripts/speechd-server.sh); SPEECHD_ADDRESS names its socket.
#include <gtest/gtest.h>

#include "platform/cp1250.h"
#include "platform/error.h"
#include "speechd_test_support.h"
#include "temp_folder.h"

namespace {

using namespace std::chrono_literals;
using tavtest::ConnectedVoice;
using tavtest::LogLine;
using tavtest::LogText;
using tavtest::ReadVoiceLog;

// Speak takes CP1250 bytes, while the log is read back and compared as UTF-8, so tests convert a
// text on its way in and compare log lines with the unconverted literal.
std::string Cp(const char* utf8) { return tav::Utf8ToCp1250(utf8); }

// Several seconds of speech: long enough that only a purge ends it early.
const char kLongText[] =
    "Myslete si číslo od jedné do sta a já je budu hádat. Odpovídejte a pro ano, p pro více a u pro méně. "
    "Nejprve zkusím padesát, potom podle odpovědi poloviční interval, dokud číslo neuhodnu.";

// Each test gets its own folder, log file and voice. The members are built in the order declared
// and destroyed in reverse, so the voice and its log are gone before the folder they write into.
class SpeechdVoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("SPEECHD_ADDRESS"), nullptr) << "run through ctest: the fixture starts the server";
        // Opened before Connect and the first Speak, so the log covers all that the test does with
        // the voice.
        v.log.Open(logPath);
        v.voice.Connect(&v.events);
        ASSERT_TRUE(v.voice.Connected());
    }

    // Reads the file afresh on each call, so the result holds only what has been written by then.
    std::vector<LogLine> Log(const std::string& call) const {
        std::vector<LogLine> picked;
        for (const LogLine& l : ReadVoiceLog(logPath))
            if (l.call == call) picked.push_back(l);
        return picked;
    }

    tavtest::TempFolder folder;
    std::string logPath = folder.File("speech.log");
    ConnectedVoice v;
};

TEST_F(SpeechdVoiceTest, QueuedTextsBeginAndEndInOrderOnTheUiThread) {
    const char* texts[] = {"první věta", "druhá věta", "třetí, žluťoučký kůň"};
    for (const char* t : texts) v.voice.Speak(Cp(t), tav::kSpeakAsync);

    // Ends are counted from the start of the test, not from this call, so 3 stands for all three
    // texts.
    ASSERT_TRUE(v.RunUntilEnds(3)) << v.events.sequence;
    // Leaves time for surplus events to arrive; without it a fourth start or a doubled end could
    // come after the check.
    v.pump.RunFor(300ms);

    EXPECT_EQ(v.events.sequence, "SESESE");
    EXPECT_EQ(v.events.offThread, 0);
    EXPECT_TRUE(v.errors.empty());
    std::vector<LogLine> lines = ReadVoiceLog(logPath);
    ASSERT_EQ(lines.size(), 6u) << LogText(lines);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(LogText(lines));
        EXPECT_EQ(lines[2 * i].call, "begin");
        EXPECT_EQ(lines[2 * i + 1].call, "end");
        EXPECT_EQ(lines[2 * i].text, texts[i]);
        EXPECT_EQ(lines[2 * i + 1].id, lines[2 * i].id);
    }
}

TEST_F(SpeechdVoiceTest, PurgeDuringAWaitEndsTheWaitAndDiscardsTheQueue) {
    v.voice.Speak(Cp(kLongText), tav::kSpeakAsync);
    v.voice.Speak(Cp(kLongText), tav::kSpeakAsync);
    // The purge has to meet both kinds of utterance: one already begun and others still queued.
    ASSERT_TRUE(v.pump.RunUntil([&] { return v.events.starts == 1; }, 30s));
    // The same steps as SpeakAndWait, written out because the purge must be posted between Speak
    // and the wait.
    v.events.speaking = true;
    v.voice.Speak(Cp("ještě jedna"), tav::kSpeakAsync);

    // A key handler that runs inside the wait silences the voice.
    v.pump.PostDelayed(200, [&] { v.voice.Speak("", tav::kSpeakPurgeBeforeSpeak); });
    ASSERT_TRUE(v.pump.RunUntil([&] { return !v.events.speaking; }, 5s)) << "the purge did not end the wait";
    // The first end already clears the flag, so the ends of the other purged utterances may still
    // be on their way.
    v.pump.RunFor(500ms);

    // One S for the text that had begun, then an E for each of the three, including the two that
    // never started.
    EXPECT_EQ(v.events.sequence, "SEEE") << "every purged utterance ends once, none begins after the purge";
    EXPECT_EQ(Log("purge").size(), 3u) << LogText(ReadVoiceLog(logPath));

    ASSERT_TRUE(v.SpeakAndWait(Cp("po zastavení")));
    EXPECT_EQ(v.events.sequence, "SEEESE");
    EXPECT_TRUE(v.errors.empty());
}

TEST_F(SpeechdVoiceTest, PurgeWithATextReplacesWhatIsBeingSaid) {
    v.voice.Speak(Cp(kLongText), tav::kSpeakAsync);
    ASSERT_TRUE(v.pump.RunUntil([&] { return v.events.starts == 1; }, 30s));

    // Any end clears the flag, so the end of the purged text can finish this wait before the new
    // text is spoken. The wait for a second end below covers that.
    ASSERT_TRUE(v.SpeakAndWait(Cp("nová"), tav::kSpeakAsync | tav::kSpeakPurgeBeforeSpeak, 5s));
    ASSERT_TRUE(v.RunUntilEnds(2, 10s));
    v.pump.RunFor(300ms);

    EXPECT_EQ(v.events.sequence, "SESE");
    std::vector<LogLine> begins = Log("begin");
    ASSERT_EQ(begins.size(), 2u);
    EXPECT_EQ(begins[1].text, "nová");
}

TEST_F(SpeechdVoiceTest, MarkupIsSpokenAsSsml) {
    // A fragment with no root element; the next call passes a document that brings its own speak
    // element. Both must be accepted as markup.
    ASSERT_TRUE(v.SpeakAndWait(Cp("<emphasis>velké</emphasis> á<break time=\"100ms\"/>"),
                               tav::kSpeakAsync | tav::kSpeakIsXml));
    ASSERT_TRUE(v.SpeakAndWait(Cp("<speak>celý dokument</speak>"), tav::kSpeakAsync | tav::kSpeakIsXml));
    // Back to plain text: a bare ampersand is fine there.
    ASSERT_TRUE(v.SpeakAndWait(Cp("a & b < c")));

    EXPECT_EQ(v.events.sequence, "SESESE");
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(v.errors.empty()) << v.errors.front();
    EXPECT_TRUE(Log("plain").empty());
}

TEST_F(SpeechdVoiceTest, MarkupThatIsNotWellFormedIsReportedOnceAndSpokenAsPlainText) {
    ASSERT_TRUE(v.SpeakAndWait(Cp("menší <než"), tav::kSpeakAsync | tav::kSpeakIsXml));
    v.pump.RunFor(100ms);

    EXPECT_EQ(v.events.sequence, "SE");
    // The handler adds to problems and errors together, so this size also guards the index into
    // problems.
    ASSERT_EQ(v.errors.size(), 1u);
    EXPECT_EQ(v.problems[0], tav::SystemVoiceProblem::MarkupAsPlainText);
    // The detail comes back in CP1250, just as the text was passed, unlike the log's UTF-8.
    EXPECT_EQ(v.errors[0], Cp("menší <než"));
    std::vector<LogLine> begins = Log("begin");
    ASSERT_EQ(begins.size(), 1u);
    EXPECT_EQ(begins[0].text, "menší <než");
}

TEST_F(SpeechdVoiceTest, EmptyAndZeroTextsEndAndKeepTheConnectionWorking) {
    // The text with a zero inside is built with an explicit length of 3; from the literal alone
    // the string would stop at "a".
    struct {
        const char* name;
        std::string text;
        int flags;
    } cases[] = {
        {"empty", "", tav::kSpeakAsync},
        {"zero byte", std::string(1, '\0'), tav::kSpeakAsync},
        {"zero inside", std::string("a\0b", 3), tav::kSpeakAsync},
        {"empty markup", "", tav::kSpeakAsync | tav::kSpeakIsXml},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so "SESE" is one pair for the odd text and one for the ordinary
        // text after it.
        v.events.sequence.clear();
        ASSERT_TRUE(v.SpeakAndWait(c.text, c.flags, 10s));
        ASSERT_TRUE(v.SpeakAndWait(Cp("další"), tav::kSpeakAsync, 10s)) << "the connection is wedged";
        EXPECT_EQ(v.events.sequence, "SESE");
    }
    EXPECT_TRUE(v.errors.empty());
}

TEST_F(SpeechdVoiceTest, PurgeWithNothingToSayChangesNothing) {
    v.voice.Speak("", tav::kSpeakPurgeBeforeSpeak);
    // No event is expected, so there is nothing to wait for but a fixed time.
    v.pump.RunFor(300ms);
    EXPECT_EQ(v.events.sequence, "");
    ASSERT_TRUE(v.SpeakAndWait(Cp("ticho")));
    EXPECT_EQ(v.events.sequence, "SE");
}

TEST_F(SpeechdVoiceTest, ConnectingAgainOnlyReplacesTheSink) {
    tavtest::VoiceEventRecorder second(v.pump.UiThread());
    v.voice.Connect(&second);
    v.voice.Speak(Cp("druhý posluchač"), tav::kSpeakAsync);
    // SpeakAndWait would not do here: it watches the flag in v.events, which no longer receives
    // events.
    ASSERT_TRUE(v.pump.RunUntil([&] { return second.ends == 1; }, 30s));
    EXPECT_EQ(second.sequence, "SE");
    EXPECT_EQ(v.events.sequence, "");
}

// Does without the fixture because the voice must die while the pump and the recorder live on to
// catch late events.
TEST(SpeechdVoiceLifetime, DestroyingTheVoiceWithUtterancesQueuedDeliversNothingLater) {
    tavtest::ThreadedTestPump pump;
    tavtest::VoiceEventRecorder events(pump.UiThread());
    {
        tav::SpeechdVoice voice(pump, nullptr, false);
        voice.Connect(&events);
        voice.Speak(tav::Utf8ToCp1250(kLongText), tav::kSpeakAsync);
        voice.Speak(tav::Utf8ToCp1250(kLongText), tav::kSpeakAsync);
        pump.RunUntil([&] { return events.starts == 1; }, 30s);
    }
    // Taken after the destructor has run, so only events delivered later than that fail the test.
    const std::string before = events.sequence;
    pump.RunFor(500ms);
    EXPECT_EQ(events.sequence, before);

    // The server dropped the closed client's queue: a new client is heard at once.
    tav::SpeechdVoice next(pump, nullptr, false);
    tavtest::VoiceEventRecorder nextEvents(pump.UiThread());
    next.Connect(&nextEvents);
    next.Speak(tav::Utf8ToCp1250("nový klient"), tav::kSpeakAsync);
    // A leftover queue would put two long texts of several seconds each ahead of this one and use
    // up the short limit.
    ASSERT_TRUE(pump.RunUntil([&] { return nextEvents.ends == 1; }, 5s)) << nextEvents.sequence;
}

}  // namespace
