// The outbox to a desktop's service thread, from the thread's side: every tray change is seen
// once, the eventfd is readable exactly while a change waits unread, and the stop ends it.
#include <gtest/gtest.h>
#include <poll.h>

#include <string>

#include "platform/desktop_outbox.h"

namespace {

bool woken(const DesktopOutbox* outbox) {
    pollfd fd{outboxFd(outbox), POLLIN, 0};
    return poll(&fd, 1, 0) == 1 && (fd.revents & POLLIN) != 0;
}

TEST(DesktopOutboxTest, EveryTrayChangeIsSeenOnceAndTheStopEndsTheThread) {
    DesktopOutbox outbox = DESKTOP_OUTBOX_INITIALIZER;
    ASSERT_TRUE(outboxOpen(&outbox));
    uint32_t seen = 0;
    bool changed = true, shown = true;
    char tip[128] = "unchanged";
    EXPECT_FALSE(woken(&outbox));
    EXPECT_TRUE(outboxTake(&outbox, &seen, &changed, &shown, tip));
    EXPECT_FALSE(changed);
    EXPECT_EQ(std::string(tip), "unchanged");

    // Two changes before the thread looks: it wakes once and sees the latest.
    outboxWantTray(&outbox, true, "first");
    outboxWantTray(&outbox, true, "Stylara (RM=exit)");
    EXPECT_TRUE(woken(&outbox));
    outboxDrain(&outbox);
    EXPECT_FALSE(woken(&outbox));
    EXPECT_TRUE(outboxTake(&outbox, &seen, &changed, &shown, tip));
    EXPECT_TRUE(changed);
    EXPECT_TRUE(shown);
    EXPECT_EQ(std::string(tip), "Stylara (RM=exit)");
    EXPECT_TRUE(outboxTake(&outbox, &seen, &changed, &shown, tip));
    EXPECT_FALSE(changed);

    outboxWantTray(&outbox, false, nullptr);
    EXPECT_TRUE(outboxTake(&outbox, &seen, &changed, &shown, tip));
    EXPECT_TRUE(changed);
    EXPECT_FALSE(shown);
    EXPECT_EQ(std::string(tip), "");

    outboxStop(&outbox);
    EXPECT_TRUE(woken(&outbox));
    EXPECT_FALSE(outboxTake(&outbox, &seen, &changed, &shown, tip));
    outboxClose(&outbox);
    EXPECT_EQ(outboxFd(&outbox), -1);

    // Opened again: nothing asked, not stopped.
    ASSERT_TRUE(outboxOpen(&outbox));
    uint32_t fresh = 0;
    EXPECT_TRUE(outboxTake(&outbox, &fresh, &changed, &shown, tip));
    EXPECT_FALSE(changed);
    outboxClose(&outbox);
}

} // namespace
