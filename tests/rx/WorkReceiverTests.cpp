#include "rx/ThreadHandOff.h"

#include <gtest/gtest.h>

#include <QThread>

#include <thread>
#include <utility>
#include <vector>

using namespace ostrel;

// Work handed over from several threads runs on the receiver's thread, each sender's work in the
// order it was handed over, and `run` returns only once its work has run after all of it.
TEST(WorkReceiver, RunsWorkOnItsThreadInTheOrderEachSenderHandedItOver) {
    QThread thread;
    auto* receiver = new rx::WorkReceiver;
    receiver->moveToThread(&thread);
    thread.start();

    constexpr int perSender = 500;
    std::vector<std::pair<int, int>> seen; // touched only on the receiver's thread
    bool allOnItsThread = true;
    std::vector<std::thread> senders;
    for (int sender = 0; sender < 3; ++sender)
        senders.emplace_back([&, sender] {
            for (int i = 0; i < perSender; ++i)
                receiver->post([&, sender, i] {
                    allOnItsThread = allOnItsThread && QThread::currentThread() == &thread;
                    seen.emplace_back(sender, i);
                });
        });
    for (std::thread& s : senders) s.join();
    std::size_t counted = 0;
    receiver->run([&] { counted = seen.size(); });

    EXPECT_EQ(counted, 3u * perSender);
    EXPECT_TRUE(allOnItsThread);
    std::vector<int> next(3, 0);
    for (const auto& [sender, i] : seen) EXPECT_EQ(i, next[sender]++) << "sender " << sender;

    thread.quit();
    thread.wait();
    delete receiver; // its thread has ended

}
