// The Wayland desktop's outputs against a fake compositor (libwayland-server on a thread of the
// test): two wl_outputs with their names, and KWin's kde_output_order_v1. The primary must be
// the output the order names first, follow each new order, and fall back to the output at the
// origin for an order that names nothing there is; a name handed over as mutter's answer is
// matched the same way.
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <wayland-server.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "kde-output-order-v1-server-protocol.h"
#include "platform/core_state.h"
#include "platform/desktop_inbox.h"
#include "platform/wayland/wayland_state.h"

namespace {

struct FakeOutput {
    const char* name;
    int32_t x, y, width, height;
};

// Virtual-1 at the origin, Virtual-2 to its right and smaller.
const FakeOutput kFakeOutputs[] = {{"Virtual-1", 0, 0, 1280, 800},
                                   {"Virtual-2", 1280, 0, 1024, 768}};

struct Compositor {
    wl_display* display;
    pthread_t thread;
    int wake[2]; // the test writes a byte: the order is told again
    wl_event_source* wakeSource;
    pthread_mutex_t lock;
    std::vector<std::string> order;   // under the lock
    std::vector<wl_resource*> orders; // the compositor's thread only
};

Compositor gCompositor;

void sendOrder(wl_resource* resource) {
    pthread_mutex_lock(&gCompositor.lock);
    std::vector<std::string> order = gCompositor.order;
    pthread_mutex_unlock(&gCompositor.lock);
    for (const std::string& name : order)
        kde_output_order_v1_send_output(resource, name.c_str());
    kde_output_order_v1_send_done(resource);
}

void orderDestroy(wl_client*, wl_resource* resource) {
    wl_resource_destroy(resource);
}
const struct kde_output_order_v1_interface kOrderImplementation = {orderDestroy};

void orderGone(wl_resource* resource) {
    auto& all = gCompositor.orders;
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] == resource)
            all.erase(all.begin() + (long)i);
}

void bindOrder(wl_client* client, void*, uint32_t version, uint32_t id) {
    wl_resource* resource =
        wl_resource_create(client, &kde_output_order_v1_interface, (int)version, id);
    wl_resource_set_implementation(resource, &kOrderImplementation, nullptr, orderGone);
    gCompositor.orders.push_back(resource);
    sendOrder(resource);
}

void outputRelease(wl_client*, wl_resource* resource) {
    wl_resource_destroy(resource);
}
const struct wl_output_interface kOutputImplementation = {outputRelease};

void bindOutput(wl_client* client, void* data, uint32_t version, uint32_t id) {
    const FakeOutput* o = (const FakeOutput*)data;
    wl_resource* resource = wl_resource_create(client, &wl_output_interface, (int)version, id);
    wl_resource_set_implementation(resource, &kOutputImplementation, nullptr, nullptr);
    wl_output_send_geometry(resource, o->x, o->y, 300, 200, WL_OUTPUT_SUBPIXEL_UNKNOWN, "QEMU",
                            "Monitor", WL_OUTPUT_TRANSFORM_NORMAL);
    wl_output_send_mode(resource, WL_OUTPUT_MODE_CURRENT, o->width, o->height, 60000);
    if (version >= 4)
        wl_output_send_name(resource, o->name);
    if (version >= 2)
        wl_output_send_done(resource);
}

int onWake(int fd, uint32_t, void*) {
    char byte = 0;
    if (read(fd, &byte, 1) == 1)
        for (wl_resource* resource : gCompositor.orders)
            sendOrder(resource);
    return 0;
}

void* serve(void*) {
    wl_display_run(gCompositor.display);
    return nullptr;
}

class OutputOrder : public ::testing::Test {
  protected:
    void SetUp() override {
        char dirTemplate[] = "/tmp/stylara-order-XXXXXX";
        ASSERT_NE(mkdtemp(dirTemplate), nullptr);
        dir = dirTemplate;
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        gCompositor.display = wl_display_create();
        ASSERT_NE(gCompositor.display, nullptr);
        const char* socket = wl_display_add_socket_auto(gCompositor.display);
        ASSERT_NE(socket, nullptr);
        setenv("WAYLAND_DISPLAY", socket, 1);
        for (const FakeOutput& o : kFakeOutputs)
            wl_global_create(gCompositor.display, &wl_output_interface, 4, (void*)&o, bindOutput);
        wl_global_create(gCompositor.display, &kde_output_order_v1_interface, 1, nullptr,
                         bindOrder);
        ASSERT_EQ(pipe(gCompositor.wake), 0);
        gCompositor.wakeSource =
            wl_event_loop_add_fd(wl_display_get_event_loop(gCompositor.display),
                                 gCompositor.wake[0], WL_EVENT_READABLE, onWake, nullptr);
        gCompositor.lock = PTHREAD_MUTEX_INITIALIZER;
        setOrder({"Virtual-2", "Virtual-1"});
        ASSERT_EQ(pthread_create(&gCompositor.thread, nullptr, serve, nullptr), 0);
        started = true;
    }

    void TearDown() override {
        waylandOutputsDisconnect();
        if (started) {
            wl_display_terminate(gCompositor.display);
            pthread_join(gCompositor.thread, nullptr);
        }
        // The loop frees only the sources removed from it.
        if (gCompositor.wakeSource != nullptr)
            wl_event_source_remove(gCompositor.wakeSource);
        if (gCompositor.display != nullptr)
            wl_display_destroy(gCompositor.display);
        close(gCompositor.wake[0]);
        close(gCompositor.wake[1]);
        gCompositor = Compositor{};
        rmdir(dir.c_str());
    }

    static void setOrder(const std::vector<std::string>& order) {
        pthread_mutex_lock(&gCompositor.lock);
        gCompositor.order = order;
        pthread_mutex_unlock(&gCompositor.lock);
    }

    // The order told again; serves the connection until the primary is at x, up to 5 s. The
    // primary's x after that.
    static int32_t primaryAfterOrder(const std::vector<std::string>& order, int32_t x) {
        setOrder(order);
        char byte = 1;
        EXPECT_EQ(write(gCompositor.wake[1], &byte, 1), 1);
        return primaryAfterServing(x);
    }

    static int32_t primaryAfterServing(int32_t x) {
        WaylandLayout layout{};
        int64_t end = childNowMs() + 5000;
        for (;;) {
            waylandOutputsLayout(&layout);
            if (layout.primaryX == x || childNowMs() >= end)
                return layout.primaryX;
            if (!waylandOutputsPrepare())
                return -1;
            pollfd p{waylandOutputsFd(), POLLIN, 0};
            bool readable = poll(&p, 1, 50) == 1;
            if (!waylandOutputsAfterPoll(readable))
                return -1;
        }
    }

    std::string dir;
    bool started = false;
};

TEST_F(OutputOrder, ThePrimaryIsTheFirstOutputOfTheOrder) {
    ASSERT_TRUE(waylandOutputsConnect());
    // Known from the connection's first answers: no later change is needed for it.
    WaylandLayout layout{};
    waylandOutputsLayout(&layout);
    EXPECT_EQ(layout.primaryX, 1280);
    EXPECT_EQ(layout.primaryWidth, 1024);
    EXPECT_EQ(layout.primaryHeight, 768);
    EXPECT_EQ(layout.left, 0);
    EXPECT_EQ(layout.width, 2304);

    struct Step {
        const char* what;
        std::vector<std::string> order;
        int32_t primaryX;
    };
    // Nonsense follows a good order each time, so that each must move the primary back.
    const Step steps[] = {
        {"the first monitor first", {"Virtual-1", "Virtual-2"}, 0},
        {"the second again", {"Virtual-2", "Virtual-1"}, 1280},
        {"an empty order: the origin", {}, 0},
        {"the second, alone", {"Virtual-2"}, 1280},
        {"a name no output has: the origin", {"HDMI-A-1", "Virtual-2"}, 0},
    };
    for (const Step& step : steps)
        EXPECT_EQ(primaryAfterOrder(step.order, step.primaryX), step.primaryX) << step.what;
}

TEST_F(OutputOrder, MuttersNameIsMatchedTheSameWay) {
    setOrder({});
    ASSERT_TRUE(waylandOutputsConnect());
    WaylandLayout layout{};
    waylandOutputsLayout(&layout);
    EXPECT_EQ(layout.primaryX, 0) << "nothing named: the origin";
    const struct {
        const char* name;
        int32_t primaryX;
    } names[] = {{"Virtual-2", 1280}, {"", 0}, {"Virtual-2", 1280}, {"Virtual-22", 0}};
    for (const auto& n : names) {
        waylandOutputsNamePrimary(n.name);
        waylandOutputsLayout(&layout);
        EXPECT_EQ(layout.primaryX, n.primaryX) << n.name;
        EXPECT_EQ(layout.primaryWidth, n.primaryX == 0 ? 1280 : 1024) << n.name;
    }
}

// What stylara-probe asks, without the desktop open: KWin's order comes with the outputs' first
// answers, so the primary's size is the named output's; and the question posts nothing into the
// program's inbox (it is no change of the program's desktop).
TEST_F(OutputOrder, AMeasureTakesThePrimaryFromTheOrderAndPostsNothing) {
    unsetenv("DBUS_SESSION_BUS_ADDRESS"); // no session bus under this runtime folder: no mutter
    platformReset();
    int32_t width = 0, height = 0;
    ASSERT_TRUE(waylandMeasureScreen(&width, &height));
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    EXPECT_EQ(inboxWaiting(), 0);
}

} // namespace
