// Tracked allocation from many threads at once: the block table stays exact,
// every position names a site of the thread that used it, and log lines are
// never torn. Meant to run clean under the address and thread sanitizers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/VYRLog.h"
#include "tests/runtime/LogTestSupport.h"

namespace {

constexpr int kThreads = 6;
// Must stay a multiple of 100: each thread writes a log line at rounds 0, 100 and so on up to
// 1400, and the test expects exactly kRounds / 100 = 15 of them.
constexpr int kRounds = 1500;

class LogThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_.WriteFile("VENQ.ini", "MEM_LOG 1\n");
        logtest::ScopedHome home(folder_.Path());
        log_ = std::make_unique<TCVYRLog>();
        ASSERT_TRUE(log_->MemLog());
        ASSERT_TRUE(log_->IsOpen());
    }
    std::vector<std::string> FinishLines()
    {
        // Call this only after the threads are joined, since it closes the log they write to.
        log_->Shutdown();
        return logtest::Lines(logtest::ReadText(folder_.LogFile()));
    }

    logtest::TempFolder folder_;
    std::unique_ptr<TCVYRLog> log_;
    // One slot for each thread. A thread writes only its own slot and the test reads them after
    // the join, so no lock is needed.
    void* kept_[kThreads] = {};
};

// Each thread allocates and releases in a scrambled order, writes log lines,
// and keeps exactly one block whose size tells which thread made it.
TEST_F(LogThreads, TableAndPositionsStayPerThread)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            std::vector<void*> held;
            // A fixed seed for each thread makes its sequence of releases repeatable; only the
            // interleaving between threads varies.
            unsigned state = 12345u + static_cast<unsigned>(t);
            for (int round = 0; round < kRounds; ++round) {
                // Site and size both encode the thread: thread 2 allocates 24 bytes at site 1002.
                // If positions were shared between threads, the two would disagree in the report.
                log_->SetPosition("src/stress.cpp", 1000 + t, "Worker", 0);
                held.push_back(log_->Allocate(8 * static_cast<std::size_t>(t + 1), TEBlockForm::Array));
                state = state * 1103515245u + 12345u;
                if (held.size() > 1 && (state >> 16) % 3 != 0) {
                    // The range leaves out the last element, so the newest block is never the
                    // victim and held is never empty after a round.
                    const std::size_t victim = (state >> 8) % (held.size() - 1);
                    log_->Release(held[victim], TEBlockForm::Array);
                    held.erase(held.begin() + static_cast<std::ptrdiff_t>(victim));
                }
                if (round % 100 == 0) {
                    // Allocate has used up the position set at the top of the round, so the log
                    // line needs its own. The range from 2000 keeps it apart from the allocation
                    // sites.
                    log_->SetPosition("src/stress.cpp", 2000 + t, "Worker", 0);
                    log_->WriteLogLine(("thread " + std::to_string(t)).c_str(), false);
                }
            }
            // Written as i + 1 < size() to leave out the last block, the one that is kept, without
            // subtracting from an unsigned size.
            for (std::size_t i = 0; i + 1 < held.size(); ++i) log_->Release(held[i], TEBlockForm::Array);
            kept_[t] = held.back();
        });
    }
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(log_->BlockCount(), kThreads);
    std::size_t expectedBytes = 0;
    // 8 + 16 + 24 + 32 + 40 + 48 = 168 bytes for six threads.
    for (int t = 0; t < kThreads; ++t) expectedBytes += 8 * static_cast<std::size_t>(t + 1);
    EXPECT_EQ(log_->TrackedBytes(), expectedBytes);

    const auto lines = FinishLines();
    int logLines = 0, reportLines = 0;
    for (const std::string& line : lines) {
        int site = 0, value = 0, end = 0;
        // %n does not count in the result of sscanf, so a full match gives 2. It stores the number
        // of characters read; comparing that with the length of the line rejects anything glued on
        // behind by another thread.
        if (std::sscanf(line.c_str(), "[ stress.cpp,line%d,Worker ]: LOG: thread %d%n", &site, &value, &end) == 2 &&
            end == static_cast<int>(line.size())) {
            ++logLines;
            EXPECT_EQ(site - 2000, value) << "a log line names another thread's site: " << line;
        } else if (std::sscanf(line.c_str(), "[ ] [ stress.cpp,line%d,Worker ]:  %d bytes allocated but never freed%n",
                               &site, &value, &end) == 2 &&
                   end == static_cast<int>(line.size())) {
            ++reportLines;
            // Site 1002 must come with 8 * (1002 - 1000 + 1) = 24 bytes.
            EXPECT_EQ(8 * (site - 1000 + 1), value) << "a block names another thread's site: " << line;
        } else {
            // What is left may only be a blank line, a heading, the total or the hyphens. A torn
            // line or a double delete message would land here and fail.
            EXPECT_TRUE(line.empty() || line.rfind("=================== [", 0) == 0 || line.rfind("Totally ", 0) == 0 ||
                        line == std::string(83, '-'))
                << "unexpected line: " << line;
        }
    }
    EXPECT_EQ(logLines, kThreads * (kRounds / 100));
    EXPECT_EQ(reportLines, kThreads);
    // Shutdown reports the blocks still held but does not free them, so the test has to.
    for (void* block : kept_) ::operator delete(block);  // the log is closed now
}

// Blocks made in some threads and released in others.
TEST_F(LogThreads, ReleaseInAnotherThread)
{
    std::mutex mutex;
    std::deque<void*> queue;
    std::vector<std::thread> threads;
    // Three pairs of one producer and one consumer, all sharing a single queue.
    for (int t = 0; t < kThreads / 2; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                log_->SetPosition("src/producer.cpp", 10 + t, "Produce", 0);
                void* block = log_->Allocate(16 + static_cast<std::size_t>(round % 7), TEBlockForm::Single);
                // Locked only after the allocation, so the calls into the log really overlap and
                // are not put in line by this mutex.
                std::lock_guard lock(mutex);
                queue.push_back(block);
            }
        });
        threads.emplace_back([&] {
            int released = 0;
            // Each consumer takes exactly as many blocks as one producer makes. Both totals are 3
            // * 1500 = 4500; if they differed, a consumer would spin forever or blocks would be
            // left over.
            while (released < kRounds) {
                void* block = nullptr;
                {
                    std::lock_guard lock(mutex);
                    if (!queue.empty()) {
                        block = queue.front();
                        queue.pop_front();
                    }
                }
                if (block == nullptr) {
                    std::this_thread::yield();
                    continue;
                }
                // Outside the lock for the same reason as the allocation. Which thread made the
                // block does not matter to the table.
                log_->Release(block, TEBlockForm::Single);
                ++released;
            }
        });
    }
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(log_->BlockCount(), 0);
    EXPECT_EQ(log_->TrackedBytes(), 0u);
    const auto lines = FinishLines();
    // Exactly six lines also means that no release was taken for a double delete, since each such
    // message would add one.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[4], "All allocated memory blocks are freed!");
}

// The module's own helpers from several threads at once, played in a child run
// with the memory log on so that the module's log keeps its block table: after
// the threads end it holds exactly the two blocks each thread kept, and none
// once they are released.
TEST(GlobalLogThreadsChild, TrackedHelpersFromManyThreads)
{
    if (!logtest::InChildRun()) GTEST_SKIP() << "played by a child run";
    ASSERT_TRUE(VYRLog().MemLog());
    // Counts are compared with this starting value, as the module's log may already hold blocks
    // made before the test.
    const int before = VYRLog().BlockCount();
    constexpr int kHelperRounds = 500;
    // Sized before the threads start. Each thread then writes only its own element, so the vectors
    // never grow under another thread.
    std::vector<double*> keptArrays(kThreads);
    std::vector<std::string*> keptTexts(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kHelperRounds; ++round) {
                double* values = TrackedNewArray<double>(32);
                values[31] = round;
                auto* text = VYR_NEW(std::string, "tracked");
                // Only round 499, the last, keeps its pair; the earlier rounds release both blocks
                // at once.
                if (round + 1 == kHelperRounds) {
                    keptArrays[t] = values;
                    keptTexts[t] = text;
                } else {
                    TrackedDelete(text);
                    TrackedDeleteArray(values);
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Six threads with an array and a text each: 12 blocks more than at the start.
    EXPECT_EQ(VYRLog().BlockCount(), before + 2 * kThreads);
    for (int t = 0; t < kThreads; ++t) {
        TrackedDelete(keptTexts[t]);
        TrackedDeleteArray(keptArrays[t]);
    }
    EXPECT_EQ(VYRLog().BlockCount(), before);
}

TEST(GlobalLogThreads, TrackedHelpersFromManyThreads)
{
    if (logtest::InChildRun()) GTEST_SKIP();
    logtest::TempFolder folder;
    folder.WriteFile("VENQ.ini", "MEM_LOG 1\n");
    ASSERT_EQ(logtest::RunChild("GlobalLogThreadsChild.TrackedHelpersFromManyThreads", folder.Path()), 0);
    const auto lines = logtest::Lines(logtest::ReadText(folder.LogFile()));
    // Searched for and not expected at a fixed place. It also needs the module's other tracked
    // blocks to be released by the time the child unloads.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "All allocated memory blocks are freed!"), lines.end())
        << logtest::ReadText(folder.LogFile());
}

}  // namespace
