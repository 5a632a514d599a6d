// The main thread's job queue, core messages to message plug-ins and core events to
// modules.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "host/HostDialog.h"
#include "host/HostHost.h"
#include "host/HostPlugins.h"
#include "host/HostTest.h"

namespace {

// A module that takes every action and records the messages it gets.
struct EventModuleLog {
  std::vector<std::pair<int32_t, int64_t>> messages;   // id, the int64 the data points to
  // One entry for each entry in messages, in the same order.
  std::vector<std::thread::id> threads;
};
// Global because EventModule is a plain function with no object of its own to record into.
EventModuleLog g_eventModule;

// For a message, data holds the id itself as a number, not an address, and result points to the
// argument; a null result is recorded as -1. The priority and resources messages are answered but
// not logged, so they do not mix with the events under test.
int32_t EventModule(int32_t action, void* data, void* result, void* /*record*/) {
  if (action != HOST_MODULE_MESSAGE) return 1;
  const auto id = static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
  if (id == HOST_PLUGINMSG_PRIORITY || id == HOST_PLUGINMSG_RESOURCES) return 1;
  g_eventModule.messages.emplace_back(id, result ? *static_cast<int64_t*>(result) : -1);
  g_eventModule.threads.push_back(std::this_thread::get_id());
  return 1;
}

class RecordingMessages final : public HostMessageData {
 public:
  // The vector is borrowed and has to outlive every delivery.
  explicit RecordingMessages(std::vector<int32_t>* ids) : ids_(ids) {}
  bool OnMessage(int32_t id, const HostContainer& msg) override {
    // The parameter must be present even when it is zero, as for message 77 below.
    EXPECT_TRUE(HostContainerHas(&msg, HOST_COREMSG_PAR1));
    ids_->push_back(id);
    return true;
  }

 private:
  std::vector<int32_t>* ids_;
};

class HostJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostTestReset();
    HostTestClearPlugins();
    HostTestResetServices();
    // Makes the thread that runs the test the main one, which the job and event calls depend on.
    HostSetMainThread();
    g_eventModule = EventModuleLog();
  }
  void TearDown() override {
    HostEndModules();
    HostTestClearPlugins();
    HostTestResetServices();
  }
};

TEST_F(HostJobsTest, AJobFromAWorkerRunsOnTheMainThreadAndTheWorkerWaitsForIt) {
  const std::thread::id mainThread = std::this_thread::get_id();
  std::thread::id ranOn;
  int value = 0;
  bool workerSawValue = false;
  bool workerDone = false;
  void* workerThreadId = nullptr;
  std::thread worker([&] {
    workerThreadId = HostCurrentThread();
    EXPECT_FALSE(HostIsMainThread());
    EXPECT_EQ(HostProcessEvents(), 0);   // only the main thread handles events
    // With true the worker blocks here until the main thread has run the job, so value can be read
    // right after without a lock.
    HostExecuteOnMainThread(
        [&] {
          ranOn = std::this_thread::get_id();
          value = 42;
        },
        true);
    workerSawValue = value == 42;
    // Not waited for: it runs on the main thread, where the loop below also reads workerDone.
    HostExecuteOnMainThread([&] { workerDone = true; }, false);
  });
  // Has to come before the join. The worker waits for a job that only this loop runs, so joining
  // first would block both threads.
  HostRunEventsUntil([&] { return workerDone; });
  worker.join();
  EXPECT_EQ(ranOn, mainThread);
  EXPECT_TRUE(workerSawValue);
  EXPECT_NE(workerThreadId, HostCurrentThread());
  EXPECT_TRUE(HostIsMainThread());
}

TEST_F(HostJobsTest, OnTheMainThreadAWaitedJobRunsAtOnceAndAQueuedOneWaitsForProcessing) {
  std::vector<int> order;
  EXPECT_TRUE(HostExecuteOnMainThread([&] { order.push_back(1); }, false));
  EXPECT_TRUE(HostExecuteOnMainThread([&] { order.push_back(2); }, true));
  // The waited job overtakes the one queued before it, which has not run yet.
  EXPECT_EQ(order, std::vector<int>{2});
  // A job that queues another: both run in the same processing, in order.
  HostExecuteOnMainThread([&] { HostExecuteOnMainThread([&] { order.push_back(4); }, false); }, false);
  // Counts the job left from above, the outer job and the one it queues while processing is under
  // way: three in all.
  EXPECT_EQ(HostProcessEvents(), 3);
  EXPECT_EQ(order, (std::vector<int>{2, 1, 4}));
  EXPECT_EQ(HostProcessEvents(), 0);
  // An empty job is refused whether it is waited for or not.
  EXPECT_FALSE(HostExecuteOnMainThread(HostJob(), true));
  EXPECT_FALSE(HostExecuteOnMainThread(HostJob(), false));
}

TEST_F(HostJobsTest, CoreMessagesReachMessagePluginsOnceWhenEventsAreProcessed) {
  std::vector<int32_t> received;
  ASSERT_TRUE(HostRegisterMessageHandler(4100, HostString::Empty(), 1, new RecordingMessages(&received)));
  HostPostCoreMessage(77, 0, 0);
  HostPostCoreMessage(78, 5, 6);
  EXPECT_TRUE(received.empty());   // asynchronous, like the host's own queue
  // The count returned covers posted messages as well as jobs.
  EXPECT_EQ(HostProcessEvents(), 2);
  EXPECT_EQ(received, (std::vector<int32_t>{77, 78}));
  EXPECT_EQ(HostProcessEvents(), 0);
  EXPECT_EQ(received.size(), 2u);
}

TEST_F(HostJobsTest, CoreEventsReachEveryStartedModuleOnTheMainThreadWithTheirArgument) {
  HostAttachModule(EventModule, HostPath::Native("/plugins/events/events.so"));
  ASSERT_EQ(HostStartModules(nullptr), 1);
  // Drops whatever the module recorded while it was started, so only the events posted below are
  // compared.
  g_eventModule = EventModuleLog();
  HostPostCoreEvent(1054062, 9);
  std::thread worker([] { HostPostCoreEvent(500, -3); });
  // Joining before any processing shows that posting does not wait for the main thread. It also
  // fixes the order, with 1054062 ahead of 500.
  worker.join();
  EXPECT_TRUE(g_eventModule.messages.empty());
  HostProcessEvents();
  const std::vector<std::pair<int32_t, int64_t>> expected = {{1054062, 9}, {500, -3}};
  EXPECT_EQ(g_eventModule.messages, expected);
  // The module ran on the processing thread even for the event posted by the worker. The
  // comparison above ensures that there are entries to check.
  for (const std::thread::id& id : g_eventModule.threads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_EQ(HostTestCoreEvents(), (std::vector<int32_t>{1054062, 500}));
}

}  // namespace
