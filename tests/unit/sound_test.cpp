/*
 * Checks how the runtime turns notes, beeps and clicks into calls on a sound device, using a
 * device that writes down each call and a simulated clock. Sound looks up one wave per voice, sets
 * loop, frequency and volume, starts it, then waits until the note timer or a key ends the note
 * and the voices are stopped. Beep and Click start no timer and play one wave to its end.
 * Assertions compare the device's call list, the host's timer log and the pump's clock, so the
 * order of calls matters as much as their content.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error.h"
#include "recording_sound_device.h"
#include "runtime_fixture.h"

namespace {

using Calls = std::vector<std::string>;

class SoundTest : public tavtest::RuntimeTest {
protected:
    SoundTest() { rt.SetSoundDevice(&device); }

    // The bank holds just these names, and several tests rely on the gaps. In "snd13" the first
    // digit is the voice's place in the note list and the second the octave, so a second voice at
    // octave 3 needs snd23, which is absent.
    tavtest::RecordingSoundDevice device{
        {"snd11", "snd13", "snd15", "snd25", "snd35", "snd19", "beep", "click2", "click16", "click-2"}};
};

TEST_F(SoundTest, OneNotePlaysLoopedForItsDurationThenStops) {
    rt.state.soundVolume = -500;
    rt.Sound({400}, 3, 50);
    // The frequency is the note times 64: 400 * 64 = 25600.
    EXPECT_EQ(device.calls, (Calls{"find snd13", "snd13 looped", "snd13 frequency 25600", "snd13 volume -500",
                                   "snd13 play", "snd13 stop"}));
    EXPECT_EQ(host.timerLog, (Calls{"enable 50", "disable"}));
    EXPECT_EQ(pump.clockMs, 50);
    EXPECT_EQ(pump.waits, 1) << "the wait blocks on the queue instead of spinning";
    EXPECT_FALSE(rt.state.noteSounding);
    EXPECT_TRUE(device.PlayingWaves().empty());
}

TEST_F(SoundTest, VoicesPlayTogetherAndStopInOrder) {
    rt.Sound({300, 450, 0.7}, 5, 100);
    // All three voices start before any stops. The third note, 0.7, truncates to 0 and is then
    // taken as 2, which gives 2 * 64 = 128.
    EXPECT_EQ(device.calls,
              (Calls{"find snd15", "snd15 looped", "snd15 frequency 19200", "snd15 volume 0", "snd15 play",
                     "find snd25", "snd25 looped", "snd25 frequency 28800", "snd25 volume 0", "snd25 play",
                     "find snd35", "snd35 looped", "snd35 frequency 128", "snd35 volume 0", "snd35 play",
                     "snd15 stop", "snd25 stop", "snd35 stop"}));
    EXPECT_EQ(pump.clockMs, 100);
}

// Each case plays a first sound to set the remembered octave and duration, then checks a second.
// Octave 12 after 5 falls back to 5, hence snd15; duration -1 after 40 falls back to 40. Only a
// note that truncates to zero becomes 2: -0.9 gives 128, while -3 stays and gives -192.
TEST_F(SoundTest, OctaveDurationAndNoteRules) {
    const struct {
        const char* name;
        double octave, duration;  // of a first SOUND, to set the remembered values
        double note, octave2, duration2;
        const char* wave;
        int frequency;
        int interval;
        int lastOctave;
        int lastDuration;
    } cases[] = {
        {"octave above 9 repeats the last", 5, 40, 400, 12, 30, "snd15", 25600, 30, 5, 30},
        {"negative duration repeats the last", 5, 40, 400, 3, -1, "snd13", 25600, 40, 3, 40},
        {"octave 9 is taken as it is", 5, 40, 400, 9, 30, "snd19", 25600, 30, 9, 30},
        {"octave and duration truncate", 1, 1, 400, 3.9, 50.9, "snd13", 25600, 50, 3, 50},
        {"note below one counts as two", 1, 1, 0.7, 3, 10, "snd13", 128, 10, 3, 10},
        {"note truncates toward zero", 1, 1, 2.9, 3, 10, "snd13", 128, 10, 3, 10},
        {"small negative note counts as two", 1, 1, -0.9, 3, 10, "snd13", 128, 10, 3, 10},
        {"fraction of a note is dropped", 1, 1, 400.99, 3, 10, "snd13", 25600, 10, 3, 10},
        {"negative note passes through", 1, 1, -3, 3, 10, "snd13", -192, 10, 3, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rt.Sound({400}, c.octave, c.duration);
        // Drops the first sound's records, so that index 0 below is the second sound's lookup.
        device.calls.clear();
        host.timerLog.clear();
        rt.Sound({c.note}, c.octave2, c.duration2);
        // Guards the indexing of entries 0 and 2; a failure here ends the whole test, not just
        // this case.
        ASSERT_GE(device.calls.size(), 3u);
        EXPECT_EQ(device.calls[0], std::string("find ") + c.wave);
        EXPECT_EQ(device.calls[2], std::string(c.wave) + " frequency " + std::to_string(c.frequency));
        EXPECT_EQ(host.timerLog, (Calls{"enable " + std::to_string(c.interval), "disable"}));
        EXPECT_EQ(rt.state.lastOctave, c.lastOctave);
        EXPECT_EQ(rt.state.lastDuration, c.lastDuration);
    }
}

TEST_F(SoundTest, ARunStartsFromOctaveOne) {
    rt.Sound({400}, 5, 10);
    rt.ResetRunState();
    device.calls.clear();
    // Both arguments ask for the remembered values. Without the reset they would be 5 and 10;
    // after it they are 1 and 1, hence snd11 and an interval of 1.
    rt.Sound({400}, 10, -1);
    EXPECT_EQ(device.calls[0], "find snd11");
    EXPECT_EQ(host.timerLog.back(), "disable");
    // Read from the end, because the first sound's entries may still stand in the log.
    EXPECT_EQ(host.timerLog[host.timerLog.size() - 2], "enable 1");
}

TEST_F(SoundTest, AKeyEndsTheNotesAtOnce) {
    host.PressKeyAfter(120, "a");
    rt.Sound({400}, 3, 5000);
    EXPECT_EQ(pump.clockMs, 120);
    EXPECT_EQ(device.calls.back(), "snd13 stop");
    EXPECT_FALSE(host.timerEnabled);
    // TimerTimer logs a disable of its own, so a late tick would show up as a second "disable".
    pump.RunAll();
    EXPECT_EQ(host.timerLog, (Calls{"enable 5000", "disable"})) << "the stopped timer must not fire later";
}

TEST_F(SoundTest, ZeroDurationSoundsUntilAKey) {
    host.PressKeyAfter(2000, "x");
    rt.Sound({400}, 3, 0);
    EXPECT_EQ(pump.clockMs, 2000);
    // The disable is logged even though nothing was enabled: ending a note always goes through it
    // here.
    EXPECT_EQ(host.timerLog, (Calls{"disable"})) << "no timer was started";
    EXPECT_EQ(device.calls.back(), "snd13 stop");
}

TEST_F(SoundTest, DeviceSoundsOffDoNothing) {
    rt.state.deviceSoundsOn = false;
    rt.Sound({400}, 3, 5000);
    rt.Beep();
    rt.Click(2);
    EXPECT_TRUE(device.calls.empty());
    EXPECT_TRUE(host.timerLog.empty());
    EXPECT_EQ(pump.clockMs, 0);
    EXPECT_FALSE(rt.state.noteSounding);
}

TEST_F(SoundTest, BeepAndClickPlayToTheirEnd) {
    rt.state.soundVolume = -1200;
    rt.Beep();
    // The number is truncated toward zero before it goes into the name: 2.9 gives click2 and -2.5
    // gives click-2.
    rt.Click(2.9);
    rt.Click(16);
    rt.Click(-2.5);
    EXPECT_EQ(device.calls, (Calls{"find beep", "beep volume -1200", "beep play wait", "find click2",
                                   "click2 volume -1200", "click2 play wait", "find click16", "click16 volume -1200",
                                   "click16 play wait", "find click-2", "click-2 volume -1200", "click-2 play wait"}));
    EXPECT_TRUE(host.timerLog.empty());
}

TEST_F(SoundTest, MissingWaveNamesItself) {
    try {
        rt.Click(7);
        FAIL() << "no error";
    } catch (const tav::Error& e) {
        EXPECT_STREQ(e.what(), "Wave 'click7' not found");
    }
    try {
        rt.Sound({400}, 7, 50);
        FAIL() << "no error";
    } catch (const tav::Error& e) {
        EXPECT_STREQ(e.what(), "Wave 'snd17' not found");
    }
    // The lookup fails before the note is marked as sounding or the timer started, so no state is
    // left to undo.
    EXPECT_FALSE(rt.state.noteSounding);
    EXPECT_TRUE(host.timerLog.empty());
}

TEST_F(SoundTest, LaterVoiceMissingStopsTheVoicesAlreadyStarted) {
    try {
        rt.Sound({300, 450, 500}, 3, 50);
        FAIL() << "no error";
    } catch (const tav::Error& e) {
        EXPECT_STREQ(e.what(), "Wave 'snd23' not found");
    }
    // The first voice is already looping when snd23 is not found. It has to be stopped before the
    // error leaves Sound, or it would play on with no timer to end it. The third voice is never
    // looked up.
    EXPECT_EQ(device.calls, (Calls{"find snd13", "snd13 looped", "snd13 frequency 19200", "snd13 volume 0",
                                   "snd13 play", "find snd23", "snd13 stop"}));
    EXPECT_TRUE(device.PlayingWaves().empty());
    EXPECT_FALSE(rt.state.noteSounding);
    EXPECT_TRUE(host.timerLog.empty());
}

TEST_F(SoundTest, NoWaveBankFailsEveryLookup) {
    rt.SetSoundDevice(nullptr);
    EXPECT_THROW(rt.Beep(), tav::Error);
    try {
        rt.Sound({400}, 1, 20);
        FAIL() << "no error";
    } catch (const tav::Error& e) {
        EXPECT_STREQ(e.what(), "Wave 'snd11' not found");
    }
}

// A bank that lacks a wave reports it the first time; later sounds of that
// wave are left out without a report, while another missing wave is still told
// and the waves the bank holds still play.
TEST_F(SoundTest, MissingWaveIsReportedOnceThenLeftOut) {
    EXPECT_THROW(rt.Click(7), tav::Error);
    device.calls.clear();
    // 7.5 truncates to 7, so it names the same wave, click7, that was already reported.
    EXPECT_NO_THROW(rt.Click(7.5));
    EXPECT_NO_THROW(rt.Click(7));
    // An omitted wave is not even searched for again. The front() call is evaluated only when the
    // check fails, when the list has an entry.
    EXPECT_TRUE(device.calls.empty()) << device.calls.front();
    EXPECT_THROW(rt.Click(8), tav::Error) << "another wave is its own report";

    EXPECT_THROW(rt.Sound({300, 450}, 3, 50), tav::Error);
    device.calls.clear();
    host.timerLog.clear();
    // snd23 was reported by the call above, so now the first voice plays alone for the full 50 ms.
    rt.Sound({300, 450}, 3, 50);
    EXPECT_EQ(device.calls, (Calls{"find snd13", "snd13 looped", "snd13 frequency 19200", "snd13 volume 0",
                                   "snd13 play", "snd13 stop"}));
    EXPECT_EQ(host.timerLog, (Calls{"enable 50", "disable"}));

    // With every voice left out, nothing waits for a note.
    EXPECT_THROW(rt.Sound({300}, 7, 5000), tav::Error);
    host.timerLog.clear();
    rt.Sound({300}, 7, 5000);
    EXPECT_TRUE(host.timerLog.empty());
    EXPECT_FALSE(rt.state.noteSounding);
}

TEST_F(SoundTest, WithoutBankEachWaveIsReportedOnce) {
    rt.SetSoundDevice(nullptr);
    EXPECT_THROW(rt.Beep(), tav::Error);
    // The record of reported names works without a device too, and beep and click2 each get their
    // own report.
    EXPECT_NO_THROW(rt.Beep());
    EXPECT_THROW(rt.Click(2), tav::Error);
    EXPECT_NO_THROW(rt.Click(2));
}

TEST_F(SoundTest, TimerTimerEndsTheNoteAndDisablesTheTimer) {
    // Set by hand, since no Sound call is in progress to set it.
    rt.state.noteSounding = true;
    rt.TimerTimer();
    EXPECT_FALSE(rt.state.noteSounding);
    EXPECT_EQ(host.timerLog, Calls{"disable"});
}

}  // namespace
