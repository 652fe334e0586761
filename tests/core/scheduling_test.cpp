// Real-time scheduling for a run: granted where the system allows it, with the
// memory locked, and given back when the scope ends; refused, as the kernel
// refuses any user without the permission, the thread goes on as it was and
// the refusal says why. The record's words for each.
#include "core/scheduling.h"

#include "tests/support/realtime_permission.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace {

TEST(Scheduling, TheRecordNamesPolicyPriorityAndMemoryLock)
{
    kelm::Scheduling s;
    s.policy = "SCHED_FIFO";
    s.priority = 80;
    s.memoryLocked = true;
    EXPECT_EQ(s.json().dump(), R"({"policy":"SCHED_FIFO","priority":80,"memory_locked":true})");
    const struct
    {
        const char* policy;
        bool realtime;
    } policies[] = {{"SCHED_FIFO", true},
                    {"SCHED_RR", true},
                    {"SCHED_OTHER", false},
                    {"SCHED_BATCH", false},
                    {"HIGH_PRIORITY_CLASS", true},
                    {"REALTIME_PRIORITY_CLASS", true},
                    {"NORMAL_PRIORITY_CLASS", false}};
    for (const auto& p : policies) {
        s.policy = p.policy;
        EXPECT_EQ(s.realtime(), p.realtime) << p.policy;
    }
}

#if defined(__linux__)

int policyNow()
{
    return ::sched_getscheduler(0);
}

// What a refused scope leaves: the thread as it was, the reason, nothing locked.
void expectRefused(const kelm::RealtimeScope& scope)
{
    EXPECT_FALSE(scope.granted());
    EXPECT_NE(scope.refusal().find("SCHED_FIFO was refused"), std::string::npos) << scope.refusal();
    EXPECT_EQ(scope.scheduling().policy, "SCHED_OTHER");
    EXPECT_EQ(scope.scheduling().priority, 0);
    EXPECT_FALSE(scope.scheduling().memoryLocked);
    EXPECT_EQ(policyNow(), SCHED_OTHER);
}

TEST(Scheduling, GrantedWhereAllowedWithTheMemoryLockedAndGivenBackAfterTheScope)
{
    ASSERT_EQ(policyNow(), SCHED_OTHER);
    const bool allowed = kelm::test::realtimeAllowed();
    {
        const kelm::RealtimeScope scope;
        if (!allowed) {
            // No permission here (a user without an rtprio limit): the refusal is the test.
            expectRefused(scope);
            return;
        }
        ASSERT_TRUE(scope.granted()) << scope.refusal();
        EXPECT_EQ(policyNow(), SCHED_FIFO);
        sched_param param{};
        ASSERT_EQ(::sched_getparam(0, &param), 0);
        EXPECT_EQ(scope.scheduling().policy, "SCHED_FIFO");
        EXPECT_EQ(scope.scheduling().priority, param.sched_priority);
        EXPECT_GE(param.sched_priority, 1);
        EXPECT_LE(param.sched_priority, kelm::kRealtimePriority);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // Locked where the memlock limit or the capability allows it; otherwise said.
        EXPECT_EQ(scope.scheduling().memoryLocked, scope.refusal().empty()) << scope.refusal();
        EXPECT_EQ(kelm::currentScheduling().memoryLocked, scope.scheduling().memoryLocked);
#else
        EXPECT_FALSE(scope.scheduling().memoryLocked);
        EXPECT_NE(scope.refusal().find("sanitizer"), std::string::npos) << scope.refusal();
#endif
        EXPECT_TRUE(kelm::currentScheduling().realtime());
    }
    EXPECT_EQ(policyNow(), SCHED_OTHER);
    EXPECT_EQ(kelm::currentScheduling().policy, "SCHED_OTHER");
    EXPECT_FALSE(kelm::currentScheduling().memoryLocked) << "the memory lock outlived the scope";
}

// In a child process, whose permission is taken away as for any user (root
// included): the scope is refused and says why.
void refusedInAChild()
{
    if (!kelm::test::dropRealtimePermission())
        std::_Exit(2);
    {
        const kelm::RealtimeScope scope;
        expectRefused(scope);
    }
    std::_Exit(testing::Test::HasFailure() ? 1 : 0);
}

TEST(Scheduling, RefusedWithoutThePermissionTheThreadGoesOnAsItWas)
{
    // A child made by a fresh start of the test program, not a fork of this
    // one: under ThreadSanitizer the process has a thread of the sanitizer's.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(refusedInAChild(), testing::ExitedWithCode(0), "");
}

// An rtprio limit below the priority asked for gives the highest it allows.
void lowLimitInAChild()
{
    if (!kelm::test::dropRealtimePermission(5))
        std::_Exit(2);
    {
        const kelm::RealtimeScope scope;
        EXPECT_TRUE(scope.granted()) << scope.refusal();
        EXPECT_EQ(scope.scheduling().policy, "SCHED_FIFO");
        EXPECT_EQ(scope.scheduling().priority, 5);
    }
    EXPECT_EQ(policyNow(), SCHED_OTHER);
    std::_Exit(testing::Test::HasFailure() ? 1 : 0);
}

TEST(Scheduling, AnRtprioLimitBelowThePriorityGivesTheLimit)
{
    if (!kelm::test::mayRaiseRtprioLimit(5))
        GTEST_SKIP() << "the rtprio hard limit is below 5 here, and may not be raised";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(lowLimitInAChild(), testing::ExitedWithCode(0), "");
}

// A thread started by a real-time one inherits its policy; it can go back.
TEST(Scheduling, AThreadStartedAtRealTimePriorityGoesBackToNormal)
{
    if (!kelm::test::realtimeAllowed())
        GTEST_SKIP() << "no permission for real-time priority here";
    const kelm::RealtimeScope scope;
    ASSERT_TRUE(scope.granted());
    int inherited = -1, after = -1;
    std::thread([&] {
        inherited = policyNow();
        kelm::runAtNormalPriority();
        after = policyNow();
    }).join();
    EXPECT_EQ(inherited, SCHED_FIFO);
    EXPECT_EQ(after, SCHED_OTHER);
}

#endif

#if defined(_WIN32)
TEST(Scheduling, OnWindowsAHighPriorityClassAndATimeCriticalThreadGivenBackAfterTheScope)
{
    const kelm::Scheduling before = kelm::currentScheduling();
    {
        const kelm::RealtimeScope scope;
        ASSERT_TRUE(scope.granted()) << scope.refusal();
        EXPECT_EQ(scope.scheduling().policy, "HIGH_PRIORITY_CLASS");
        EXPECT_EQ(scope.scheduling().priority, 15); // THREAD_PRIORITY_TIME_CRITICAL
        EXPECT_FALSE(scope.scheduling().memoryLocked);
    }
    const kelm::Scheduling after = kelm::currentScheduling();
    EXPECT_EQ(after.policy, before.policy);
    EXPECT_EQ(after.priority, before.priority);
}
#endif

} // namespace
