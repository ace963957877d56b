// The pointer service's socket loop on a socket of the test's own, with a scripted seat and a
// recording device: what it takes, what it refuses, and that a refusal or a bad client never
// leaves a device behind or stops it serving the others. A "witness" client, greeted before the
// fault, must still be served after it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "pointerd/protocol.h"
#include "scripted_service.h"

namespace {

using Lines = std::vector<std::string>;

class PointerService : public ::testing::Test {
  protected:
    void SetUp() override { start(scriptedConfig()); }
    void TearDown() override {
        for (int fd : clients)
            close(fd);
        scriptedServiceStop(&service);
        EXPECT_EQ(recordedLiveDevices(), 0);
    }
    void start(const PointerdConfig& config) {
        ASSERT_TRUE(scriptedServiceStart(&service, config));
    }
    void restart(const PointerdConfig& config) {
        scriptedServiceStop(&service);
        service = ScriptedService{};
        start(config);
    }
    // A connection, accepted by the loop; -1 if it could not connect.
    int connectOne(uint32_t uid = 1000) {
        scriptedPeers().push_back(uid);
        int fd = scriptedConnect(service);
        if (fd >= 0)
            clients.push_back(fd);
        scriptedServiceSettle();
        return fd;
    }
    // A connection that said hello with a box of width x height.
    int greeted(uint32_t width, uint32_t height, uint32_t uid = 1000) {
        int fd = connectOne(uid);
        EXPECT_TRUE(scriptedSendRecord(fd, kPointerHello, 1, width, height));
        scriptedServiceSettle();
        return fd;
    }
    // The witness places once; true when the place reached its device.
    bool witnessServed(int witness, uint32_t x) {
        recordedDevice().clear();
        if (!scriptedSendRecord(witness, kPointerPlace, x, 0, 0))
            return false;
        scriptedServiceSettle();
        return recordedDevice() == Lines{"place " + std::to_string(x) + " 0"} &&
               !scriptedClosedByService(witness);
    }
    ScriptedService service{};
    std::vector<int> clients;
};

TEST_F(PointerService, AGreetedClientGetsOneDeviceThatGoesWithTheConnection) {
    int fd = greeted(800, 600);
    EXPECT_TRUE(scriptedSendRecord(fd, kPointerPlace, 4, 8, 0));
    EXPECT_TRUE(scriptedSendRecord(fd, kPointerButtonRecord, kPointerRight, 1, 0));
    EXPECT_TRUE(scriptedSendRecord(fd, kPointerButtonRecord, kPointerRight, 0, 0));
    // A new box: the old device goes, a new one comes.
    EXPECT_TRUE(scriptedSendRecord(fd, kPointerHello, 1, 1920, 1080));
    scriptedServiceSettle();
    EXPECT_EQ(recordedDevice(), (Lines{"make 800x600", "place 4 8", "button 1 1", "button 1 0",
                                       "remove 800x600", "make 1920x1080"}));
    EXPECT_EQ(recordedLiveDevices(), 1);
    close(fd);
    clients.clear();
    scriptedServiceSettle();
    EXPECT_EQ(recordedDevice().back(), "remove 1920x1080");
    EXPECT_EQ(recordedLiveDevices(), 0);
    EXPECT_EQ(pointerdConnections(), 0);
}

// Each bad message closes its connection, removes its device and leaves the witness served.
TEST_F(PointerService, ABadRecordClosesItsConnectionOnly) {
    struct Case {
        const char* what;
        bool helloFirst;
        std::vector<uint8_t> bytes;
    };
    auto encoded = [](uint8_t type, uint32_t a, uint32_t b, uint32_t c) {
        std::vector<uint8_t> bytes(kPointerRecordSize);
        pointerEncode(bytes.data(), (PointerRecordType)type, a, b, c);
        return bytes;
    };
    const Case cases[] = {
        {"short record", true, std::vector<uint8_t>(8, 0)},
        {"long record", true, std::vector<uint8_t>(24, 0)},
        {"a whole page", true, std::vector<uint8_t>(4096, 2)},
        {"unknown type", true, encoded(9, 0, 0, 0)},
        {"box 0", false, encoded(kPointerHello, 1, 0, 600)},
        {"box past the limit", false, encoded(kPointerHello, 1, 800, 70000)},
        {"new box past the limit", true, encoded(kPointerHello, 1, 70000, 600)},
        {"wrong version", false, encoded(kPointerHello, 7, 800, 600)},
        {"place before hello", false, encoded(kPointerPlace, 0, 0, 0)},
        {"place outside the box", true, encoded(kPointerPlace, 3200, 0, 0)},
        {"bad button", true, encoded(kPointerButtonRecord, 3, 1, 0)},
        {"a key code for a button", true, encoded(kPointerButtonRecord, 30, 1, 0)},
        {"reserved bytes", true, encoded(kPointerPlace, 0, 0, 5)},
    };
    int witness = greeted(640, 480);
    for (const Case& c : cases) {
        int fd = c.helloFirst ? greeted(800, 600) : connectOne();
        ASSERT_GE(fd, 0) << c.what;
        EXPECT_EQ(recordedLiveDevices(), c.helloFirst ? 2 : 1) << c.what;
        ASSERT_TRUE(scriptedSend(fd, c.bytes.data(), c.bytes.size())) << c.what;
        scriptedServiceSettle();
        EXPECT_TRUE(scriptedClosedByService(fd)) << c.what;
        EXPECT_EQ(recordedLiveDevices(), 1) << c.what;
        EXPECT_EQ(pointerdConnections(), 1) << c.what;
        EXPECT_TRUE(witnessServed(witness, 12)) << c.what;
    }
}

// A flood from one client is served a bounded number of records per turn: the witness's one
// record comes through before the flood is over, and nothing of the flood is lost.
TEST_F(PointerService, AFloodOfValidRecordsNeitherStarvesOthersNorIsDropped) {
    int flood = greeted(800, 600); // first in the loop's table, so served first in a turn
    int witness = greeted(640, 480);
    recordedDevice().clear();
    int32_t sent = 0;
    while (sent < 20000 && scriptedSendRecord(flood, kPointerPlace, (uint32_t)sent % 3200, 1, 0))
        ++sent;
    ASSERT_GT(sent, 2 * scriptedConfig().recordsPerTurn); // more than a turn's worth
    ASSERT_TRUE(scriptedSendRecord(witness, kPointerPlace, 7, 7, 0));
    scriptedServiceSettle(sent / 32 + 16);
    const Lines& lines = recordedDevice();
    auto at = std::find(lines.begin(), lines.end(), "place 7 7");
    ASSERT_NE(at, lines.end());
    EXPECT_LT(at - lines.begin(), sent / 2) << "the witness waited for the flood";
    EXPECT_EQ((int32_t)lines.size(), sent + 1);
    EXPECT_FALSE(scriptedClosedByService(flood));
}

TEST_F(PointerService, ASilentClientIsClosedAfterItsTimeForAHello) {
    PointerdConfig config = scriptedConfig();
    config.helloTimeoutMs = 300; // more than the few turns a greeted client needs
    restart(config);
    int witness = greeted(640, 480);
    int silent = connectOne();
    ASSERT_GE(silent, 0);
    for (int32_t i = 0; i < 200 && !scriptedClosedByService(silent); ++i)
        pointerdStep(10);
    EXPECT_TRUE(scriptedClosedByService(silent));
    EXPECT_TRUE(witnessServed(witness, 3));
}

TEST_F(PointerService, AClientDyingMidRecordLeavesNoDevice) {
    int witness = greeted(640, 480);
    int dying = greeted(800, 600);
    EXPECT_EQ(recordedLiveDevices(), 2);
    // Half a record, then gone.
    uint8_t half[kPointerRecordSize / 2] = {kPointerPlace};
    ASSERT_TRUE(scriptedSend(dying, half, sizeof half));
    close(dying);
    clients.erase(std::find(clients.begin(), clients.end(), dying));
    scriptedServiceSettle();
    EXPECT_EQ(recordedLiveDevices(), 1);
    EXPECT_EQ(pointerdConnections(), 1);
    EXPECT_TRUE(witnessServed(witness, 5));
}

// Only a uid with an active local seat session is taken, and it loses its connection once it
// is no longer the seat's active user.
TEST_F(PointerService, OnlyTheActiveSeatUserIsServed) {
    scriptedAllowed() = {1000};
    int first = greeted(800, 600, 1000);
    int noSeat = connectOne(1002);
    EXPECT_TRUE(scriptedClosedByService(noSeat)) << "a user without a seat session";
    int second = connectOne(1001);
    EXPECT_TRUE(scriptedClosedByService(second)) << "a second user while the first is active";
    EXPECT_EQ(recordedLiveDevices(), 1);
    EXPECT_TRUE(witnessServed(first, 9));

    // The seat switches to user 1001: the first user's connection and device go.
    scriptedAllowed() = {1001};
    scriptedSeatChanged(&service);
    scriptedServiceSettle();
    EXPECT_TRUE(scriptedClosedByService(first));
    EXPECT_EQ(recordedLiveDevices(), 0);
    int now = greeted(1024, 768, 1001);
    EXPECT_TRUE(witnessServed(now, 1));
}

// The journal (standard error) while the loop runs a few turns after each connection.
std::string journalOf(const std::function<void()>& run) {
    char path[] = "/tmp/stylara-pointerd-journal-XXXXXX";
    int file = mkstemp(path);
    fflush(stderr);
    int saved = dup(2);
    dup2(file, 2);
    run();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text(4096, 0);
    ssize_t length = pread(file, &text[0], text.size(), 0);
    text.resize(length > 0 ? (size_t)length : 0);
    close(file);
    unlink(path);
    return text;
}

// A refused program tries again every second while its pen moves: one line per uid and minute.
TEST_F(PointerService, ARefusedUserIsLoggedOnceNotForEveryTry) {
    scriptedAllowed() = {1000};
    std::string journal = journalOf([this] {
        for (uint32_t uid : {1002u, 1002u, 1002u, 1003u, 1002u})
            EXPECT_TRUE(scriptedClosedByService(connectOne(uid)));
    });
    const char line1002[] = "refused uid 1002: no active local session on a seat";
    const char line1003[] = "refused uid 1003: no active local session on a seat";
    size_t first = journal.find(line1002);
    ASSERT_NE(first, std::string::npos) << journal;
    EXPECT_EQ(journal.find(line1002, first + 1), std::string::npos) << journal;
    EXPECT_NE(journal.find(line1003), std::string::npos) << journal;
}

TEST_F(PointerService, ConnectionsAreCappedPerUserAndInAll) {
    PointerdConfig config = scriptedConfig();
    config.perUid = 2;
    config.total = 3;
    restart(config);
    scriptedAllowed() = {1000, 1001};
    int a = greeted(100, 100, 1000);
    int b = greeted(100, 100, 1000);
    int overUser = connectOne(1000);
    EXPECT_TRUE(scriptedClosedByService(overUser)) << "a third of one user";
    int c = greeted(100, 100, 1001);
    int overAll = connectOne(1001);
    EXPECT_TRUE(scriptedClosedByService(overAll)) << "past the total";
    EXPECT_EQ(recordedLiveDevices(), 3);
    for (int fd : {a, b, c})
        EXPECT_TRUE(witnessServed(fd, 2));
}

TEST_F(PointerService, EndsWhenIdleButNotWhileServing) {
    PointerdConfig config = scriptedConfig();
    config.idleExitMs = 0;
    restart(config);
    EXPECT_FALSE(pointerdStep(0)) << "no connection: ends";
    config.idleExitMs = 20;
    restart(config);
    int fd = greeted(100, 100);
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_TRUE(pointerdStep(5)) << "ended with a connection open";
    close(fd);
    clients.clear();
    bool ended = false;
    for (int32_t i = 0; i < 200 && !ended; ++i)
        ended = !pointerdStep(5);
    EXPECT_TRUE(ended);
    EXPECT_EQ(recordedLiveDevices(), 0);
}

} // namespace
