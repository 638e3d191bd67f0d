#pragma once
#include <gtest/gtest.h>

#include "fake_event_pump.h"
#include "runtime/runtime.h"
#include "runtime_script_host.h"
#include "runtime_screen.h"

namespace tavtest {

// A fresh runtime over a scripted host and a fake pump, with the 24 empty
// lines that main-window creation leaves.
class RuntimeTest : public ::testing::Test {
protected:
    explicit RuntimeTest(RuntimeScriptHost::Language language = RuntimeScriptHost::Language::English)
        : host(pump, language), rt(host, pump) {
        host.runtime = &rt;
        rt.InitScreen();
    }

    FakeEventPump pump;
    RuntimeScriptHost host;
    tav::Runtime rt;
};

}  // namespace tavtest
