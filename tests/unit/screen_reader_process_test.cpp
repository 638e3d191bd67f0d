/*
 * Checks the decision whether a process is a running Orca of the given user, made from the raw
 * contents of its stat, status and cmdline files. ProcessFactsFrom turns the three texts into
 * facts, and IsScreenReaderProcess judges those facts against a user id. The helpers build the
 * texts in the kernel's layout, so no real process is needed.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/screen_reader_process.h"

namespace {

using tav::IsScreenReaderProcess;
using tav::ProcessFactsFrom;

constexpr unsigned kUser = 1000;

std::string Stat(const std::string& comm, char state) {
    // The name stands in parentheses and may itself hold blanks and parentheses: with "orca (x) y"
    // the line begins "4242 (orca (x) y) S". Only the last closing parenthesis marks where the
    // state follows.
    return "4242 (" + comm + ") " + state + " 1 4242 4242 0 -1 4194560 2130 0 0 0 12 3 0 0 20 0 4 0\n";
}

std::string Status(unsigned uid) {
    // The kernel writes four user ids (real, effective, saved, file system); here they are equal,
    // so a case does not depend on which one is read.
    return "Name:\tx\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t4242\nPid:\t4242\nPPid:\t1\n"
           "Uid:\t" + std::to_string(uid) + "\t" + std::to_string(uid) + "\t" + std::to_string(uid) + "\t" +
           std::to_string(uid) + "\nGid:\t1000\t1000\t1000\t1000\n";
}

// cmdline as the kernel gives it: each argument ends with a NUL.
std::string Args(std::initializer_list<const char*> args) {
    std::string out;
    for (const char* a : args) {
        out += a;
        // Added by hand, since appending a C string stops before its NUL.
        out += '\0';
    }
    return out;
}

// A match needs three things at once: the user's own id, a state that is not ended or stopped, and
// a command line whose program or script has the file name orca. Behind a python interpreter the
// script is the first argument after the options, but -m and -c end the search: in "python3 -m
// orca" the last word is a module, not a script file. The short name in stat decides nothing, and
// facts that cannot be read count as no.
TEST(ScreenReaderProcess, OnlyTheUsersOwnRunningScreenReaderCounts) {
    struct Case {
        const char* name;
        std::string stat, status, cmdline;
        bool reader;
    } cases[] = {
        {"Orca as Debian starts it (a python script)", Stat("orca", 'S'), Status(kUser),
         Args({"/usr/bin/python3", "/usr/bin/orca"}), true},
        {"Orca with options, started by its name", Stat("orca", 'S'), Status(kUser),
         Args({"orca", "--debug-file=/tmp/d", "--replace"}), true},
        {"Orca run by a versioned interpreter with its own options", Stat("python3.11", 'R'), Status(kUser),
         Args({"/usr/bin/python3.11", "-O", "/usr/local/bin/orca", "-s"}), true},
        {"Orca busy on a disk read", Stat("orca", 'D'), Status(kUser), Args({"/usr/bin/orca"}), true},
        {"another user's Orca", Stat("orca", 'S'), Status(1001), Args({"/usr/bin/python3", "/usr/bin/orca"}),
         false},
        {"an Orca that has ended (zombie)", Stat("orca", 'Z'), Status(kUser), Args({"orca"}), false},
        {"a stopped Orca (Ctrl+Z, SIGSTOP)", Stat("orca", 'T'), Status(kUser), Args({"orca"}), false},
        {"an Orca stopped by a debugger", Stat("orca", 't'), Status(kUser), Args({"orca"}), false},
        {"the accessibility listener of a test", Stat("python3", 'S'), Status(kUser),
         Args({"/usr/bin/python3", "/tmp/a11y_listener.py", "/tmp/events"}), false},
        {"a program in a folder named orca", Stat("game", 'S'), Status(kUser), Args({"/home/u/orca/game"}), false},
        {"a name that only begins like it", Stat("orca-dbus", 'S'), Status(kUser), Args({"/usr/bin/orca-dbus"}),
         false},
        {"a module run with -m, no script file", Stat("python3", 'S'), Status(kUser),
         Args({"python3", "-m", "orca"}), false},
        {"code run with -c", Stat("python3", 'S'), Status(kUser), Args({"python3", "-c", "orca"}), false},
        {"an interpreter with no script", Stat("python3", 'S'), Status(kUser), Args({"python3"}), false},
        {"a kernel thread: no command line", Stat("kworker/0:1", 'I'), Status(0), "", false},
        {"the kernel's short name alone is no proof", Stat("orca", 'S'), Status(kUser),
         Args({"/usr/bin/python3", "/tmp/other.py"}), false},
        {"a short name with blanks and parentheses", Stat("orca (x) y", 'S'), Status(kUser),
         Args({"/usr/bin/orca"}), true},
        {"stat cut off before its state", "4242 (orca)", Status(kUser), Args({"/usr/bin/orca"}), false},
        {"status without a Uid line", Stat("orca", 'S'), "Name:\torca\nPid:\t4242\n", Args({"/usr/bin/orca"}),
         false},
        {"status with an unreadable Uid", Stat("orca", 'S'), "Uid:\tx\t1\n", Args({"/usr/bin/orca"}), false},
        {"unreadable files (the process is gone)", "", "", "", false},
        {"a command line without its last NUL", Stat("orca", 'S'), Status(kUser), "/usr/bin/orca", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsScreenReaderProcess(ProcessFactsFrom(c.stat, c.status, c.cmdline), kUser), c.reader) << c.name;
    }
}

TEST(ScreenReaderProcess, FactsAreReadAsTheKernelWritesThem) {
    // User id 0 and state S would both pass in the last check, so its refusal comes from the empty
    // argument alone, which must therefore be kept in argv and not dropped.
    auto facts = ProcessFactsFrom(Stat("orca (x) y", 'S'), "Uid:\t0\t0\t0\t0\n",
                                  Args({"/usr/bin/python3", "", "/usr/bin/orca"}));
    EXPECT_TRUE(facts.known);
    EXPECT_EQ(facts.comm, "orca (x) y");
    EXPECT_EQ(facts.state, 'S');
    EXPECT_EQ(facts.uid, 0u);
    EXPECT_EQ(facts.argv, (std::vector<std::string>{"/usr/bin/python3", "", "/usr/bin/orca"}));
    // An empty argument before the script is no option and no script: not a reader.
    EXPECT_FALSE(IsScreenReaderProcess(facts, 0));
}

}  // namespace
