// GNOME's primary monitor as mutter's DisplayConfig tells it: a fake mutter on a private session
// bus answers GetCurrentState with a state of the test's choosing and emits MonitorsChanged; the
// reader must name the primary's connector, follow each change, and name nothing for every kind
// of nonsense (and when mutter leaves the bus).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "platform/wayland/primary.h"

namespace {

constexpr char kName[] = "org.gnome.Mutter.DisplayConfig";
constexpr char kPath[] = "/org/gnome/Mutter/DisplayConfig";

struct Logical {
    int32_t x;
    int32_t y;
    bool primary;
    const char* connector; // nullptr: a logical monitor without monitors
};

// Which reply getCurrentState gives: a well-formed state, a successful reply whose body has
// another signature, or a D-Bus error. The last two ignore Fake::logical.
enum Answer { kState, kWrongTypes, kError };

struct Fake {
    Answer answer;
    std::vector<Logical> logical;
};

// Shared by the test and getCurrentState, without a lock: the handler runs only inside
// sd_bus_process, on the test's own thread.
Fake gFake;
// One entry for each call of recordNamed, oldest first; an empty string is an entry too, meaning
// that no primary was named.
std::vector<std::string> gTold;

void recordNamed(const char* name) {
    gTold.push_back(name);
}

// Adds one physical monitor to the array the caller has open. Each step runs only while r is not
// negative, so the first error is what comes back.
int appendMonitor(sd_bus_message* m, const char* connector) {
    int r = sd_bus_message_open_container(m, 'r', "(ssss)a(siiddada{sv})a{sv}");
    if (r >= 0)
        r = sd_bus_message_append(m, "(ssss)", connector, "RHT", "QEMU Monitor", "0x00000000");
    // In these untyped arguments the first 1 counts the modes; after the scale 1.0, the next 1
    // counts the supported scales, with 1.0 as the single entry, and the closing 0 is an empty
    // dictionary. The doubles need their decimal point, since sd-bus reads them by the signature.
    if (r >= 0)
        r = sd_bus_message_append(m, "a(siiddada{sv})", 1, "1280x800@60", 1280, 800, 60.0, 1.0, 1,
                                  1.0, 0);
    if (r >= 0)
        r = sd_bus_message_append(m, "a{sv}", 0);
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    return r;
}

int getCurrentState(sd_bus_message* call, void*, sd_bus_error* error) {
    if (gFake.answer == kError)
        return sd_bus_error_set(error, "org.freedesktop.DBus.Error.Failed", "not now");
    if (gFake.answer == kWrongTypes)
        return sd_bus_reply_method_return(call, "us", 1u, "nonsense");
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(call, &reply);
    if (r >= 0)
        r = sd_bus_message_append(reply, "u", 7u);
    if (r >= 0)
        r = sd_bus_message_open_container(reply, 'a', "((ssss)a(siiddada{sv})a{sv})");
    // A logical monitor without a connector adds nothing here but still gets its entry in the
    // second array, with an empty monitor list.
    for (const Logical& l : gFake.logical)
        if (r >= 0 && l.connector != nullptr)
            r = appendMonitor(reply, l.connector);
    if (r >= 0)
        r = sd_bus_message_close_container(reply);
    if (r >= 0)
        r = sd_bus_message_open_container(reply, 'a', "(iiduba(ssss)a{sv})");
    for (const Logical& l : gFake.logical) {
        if (r >= 0)
            r = sd_bus_message_open_container(reply, 'r', "iiduba(ssss)a{sv}");
        if (r >= 0)
            r = sd_bus_message_append(reply, "iidub", l.x, l.y, 1.0, 0u, l.primary ? 1 : 0);
        if (r >= 0)
            r = l.connector != nullptr ? sd_bus_message_append(reply, "a(ssss)", 1, l.connector,
                                                               "RHT", "QEMU Monitor", "0x00000000")
                                       : sd_bus_message_append(reply, "a(ssss)", 0);
        if (r >= 0)
            r = sd_bus_message_append(reply, "a{sv}", 0);
        if (r >= 0)
            r = sd_bus_message_close_container(reply);
    }
    if (r >= 0)
        r = sd_bus_message_close_container(reply);
    if (r >= 0)
        r = sd_bus_message_append(reply, "a{sv}", 1, "layout-mode", "u", 1u);
    // With a null bus the message goes out on the connection it was created for.
    if (r >= 0)
        r = sd_bus_send(nullptr, reply, nullptr);
    // Drops only this function's reference, as a queued message keeps its own; null is accepted,
    // so a failed creation may end here too.
    sd_bus_message_unref(reply);
    // A positive result tells sd-bus the call is handled; a negative one is returned to the caller
    // as an error reply.
    return r < 0 ? r : 1;
}

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetCurrentState", "", "ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv}",
                  getCurrentState, 0),
    SD_BUS_SIGNAL("MonitorsChanged", "", 0),
    SD_BUS_VTABLE_END,
};

class MutterPrimary : public ::testing::Test {
  protected:
    void SetUp() override {
        char dirTemplate[] = "/tmp/stylara-mutter-XXXXXX";
        ASSERT_NE(mkdtemp(dirTemplate), nullptr);
        dir = dirTemplate;
        std::string address = "unix:path=" + dir + "/bus";
        int pipeFds[2];
        // The daemon prints its address once it listens, so the first bytes on this pipe mean that
        // clients can connect.
        ASSERT_EQ(pipe(pipeFds), 0);
        bus = fork();
        ASSERT_GE(bus, 0);
        if (bus == 0) {
            dup2(pipeFds[1], 1);
            std::string option = "--address=" + address;
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
                   option.c_str(), "--print-address", (char*)nullptr);
            // Reached when dbus-daemon can't be started. _exit leaves without running the test
            // program's exit handlers or flushing its copied buffers.
            _exit(127);
        }
        // The parent must give up its write end: otherwise a child that died would never cause end
        // of file, and the poll below would wait its full 20 seconds.
        close(pipeFds[1]);
        char line[256] = {};
        pollfd p{pipeFds[0], POLLIN, 0};
        bool up = poll(&p, 1, 20000) == 1 && read(pipeFds[0], line, sizeof line - 1) > 0;
        close(pipeFds[0]);
        // Skipping leaves SetUp here and the test body doesn't run, but TearDown does, with mutter
        // and object still null.
        if (!up)
            GTEST_SKIP() << "no dbus-daemon";
        // Must precede sd_bus_open_user, which takes the bus address from this variable.
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        gTold.clear();
        gFake = Fake{kState, {{0, 0, false, "Virtual-1"}, {1280, 0, true, "Virtual-2"}}};
        ASSERT_GE(sd_bus_open_user(&mutter), 0);
        // The object is exported before the name is taken, so whoever sees the name appear can
        // already call it.
        ASSERT_GE(sd_bus_add_object_vtable(mutter, &object, kPath, kName, kVtable, nullptr), 0);
        ASSERT_GE(sd_bus_request_name(mutter, kName, 0), 0);
    }

    void TearDown() override {
        mutterPrimaryDisconnect();
        sd_bus_slot_unref(object);
        if (mutter != nullptr)
            sd_bus_flush_close_unref(mutter);
        childEnd(&bus, SIGTERM);
        if (!dir.empty()) {
            // rmdir removes only an empty directory, so the socket has to go first.
            unlink((dir + "/bus").c_str());
            rmdir(dir.c_str());
        }
    }

    // Serves both ends until the reader has told `count` names, up to limitMs.
    bool pumpUntilTold(size_t count, int64_t limitMs = 10000) {
        int64_t end = childNowMs() + limitMs;
        while (gTold.size() < count && childNowMs() < end) {
            // Runs until nothing is left to process, because messages sd-bus has already read into
            // its queue would not wake the poll below.
            while (mutter != nullptr && sd_bus_process(mutter, nullptr) > 0) {
            }
            mutterPrimaryProcess();
            // Descriptor and events are asked for anew each round, as they can change with the
            // connection's state; poll ignores a negative descriptor. The 50 ms limit keeps the
            // deadline checked when nothing arrives.
            pollfd fds[2] = {{mutterPrimaryFd(), mutterPrimaryEvents(), 0},
                             {mutter != nullptr ? sd_bus_get_fd(mutter) : -1, POLLIN, 0}};
            poll(fds, 2, 50);
        }
        return gTold.size() >= count;
    }

    // The fake's state changes: MonitorsChanged, and what the reader tells next.
    std::string change(const Fake& state) {
        // The state is replaced before the signal goes out, so a query prompted by the signal
        // finds the new one. The text returned on a timeout differs from every expected name, the
        // empty one included.
        gFake = state;
        size_t before = gTold.size();
        EXPECT_GE(sd_bus_emit_signal(mutter, kPath, kName, "MonitorsChanged", ""), 0);
        if (!pumpUntilTold(before + 1))
            return "(nothing told)";
        return gTold.back();
    }

    std::string dir;
    pid_t bus = 0;
    sd_bus* mutter = nullptr;
    sd_bus_slot* object = nullptr;
};

TEST_F(MutterPrimary, NamesThePrimaryAndFollowsEachChange) {
    mutterPrimaryConnect(recordNamed);
    ASSERT_TRUE(pumpUntilTold(1));
    EXPECT_EQ(gTold[0], "Virtual-2");

    // In both good states the primary is away from the origin (x is -1280 or 1280), so a reader
    // that merely picked the monitor at 0,0 would fail.
    const Fake moved = {kState, {{-1280, 0, true, "Virtual-1"}, {0, 0, false, "Virtual-2"}}};
    const Fake back = {kState, {{0, 0, false, "Virtual-1"}, {1280, 0, true, "Virtual-2"}}};
    struct Step {
        const char* what;
        Fake state;
        const char* told;
    };
    // Nonsense always follows a good answer, so that each one must be told as "".
    const Step steps[] = {
        {"the primary moved to the first", moved, "Virtual-1"},
        {"no primary", {kState, {{0, 0, false, "Virtual-1"}, {1280, 0, false, "Virtual-2"}}}, ""},
        {"back to the second", back, "Virtual-2"},
        {"two primaries", {kState, {{0, 0, true, "Virtual-1"}, {1280, 0, true, "Virtual-2"}}}, ""},
        {"moved again", moved, "Virtual-1"},
        {"a primary without a monitor", {kState, {{0, 0, true, nullptr}}}, ""},
        {"back again", back, "Virtual-2"},
        {"a primary with an empty connector", {kState, {{0, 0, true, ""}}}, ""},
        {"moved once more", moved, "Virtual-1"},
        {"a reply of other types", {kWrongTypes, {}}, ""},
        {"back once more", back, "Virtual-2"},
        {"an error reply", {kError, {}}, ""},
        {"and moved", moved, "Virtual-1"},
    };
    for (const Step& step : steps)
        EXPECT_EQ(change(step.state), step.told) << step.what;

    // mutter leaves the bus: the origin rule again.
    size_t before = gTold.size();
    // Only the name is given up; the connection and its object stay, so the change of owner alone
    // must make the reader tell "".
    ASSERT_GE(sd_bus_release_name(mutter, kName), 0);
    ASSERT_TRUE(pumpUntilTold(before + 1));
    EXPECT_EQ(gTold.back(), "");
}

TEST_F(MutterPrimary, NobodyOnTheNameNamesNothing) {
    ASSERT_GE(sd_bus_release_name(mutter, kName), 0);
    mutterPrimaryConnect(recordNamed);
    // The call fails at once (no owner, no auto-start); served for a second, nothing is told.
    EXPECT_FALSE(pumpUntilTold(1, 1000));
    EXPECT_TRUE(gTold.empty());
    // mutter comes (a shell started after the program): asked at once, without a signal.
    ASSERT_GE(sd_bus_request_name(mutter, kName, 0), 0);
    // Nothing was told before, so the first entry is the answer to the name's arrival.
    ASSERT_TRUE(pumpUntilTold(1));
    EXPECT_EQ(gTold[0], "Virtual-2");
}

} // namespace
