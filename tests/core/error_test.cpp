/*
 * Checks how an error record reaches the current handler and what comes back. raiseError returns
 * the handler's answer when the record's canRetry, canDefault or canSubstitute flag allows that
 * kind. A Break answer, a kind the record forbids, or no handler at all throws BreakException
 * instead. Handlers are installed by ScopedErrorHandler and nest, with the innermost answering.
 * retryOnError reruns an operation for as long as the answer is Retry. sequence turns a break into
 * a call of its recovery. KORVAN_FRAME pushes a named frame that callChain lists innermost first;
 * the frame is dropped when its scope ends, also when a break unwinds it.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/error.h"

using namespace korvan;

namespace {

// Only the general code and the three permissions vary between tests; subsystem and operation are
// fixed.
ErrorRecord record(int gen, bool canRetry, bool canDefault, bool canSubstitute) {
    ErrorRecord r;
    r.genCode = gen;
    r.subSystem = "BASE";
    r.operation = "/";
    r.canRetry = canRetry;
    r.canDefault = canDefault;
    r.canSubstitute = canSubstitute;
    return r;
}

// Which answers pass and which break, for every combination the record allows.
TEST(ErrorHandler, AnswersTheRecordDoesNotAllowBreak) {
    // Each case pairs an answer with flags where its own permission is either set (passes) or
    // clear (breaks). Break breaks even with all three set.
    const struct {
        ErrorAnswer::Kind answer;
        bool canRetry, canDefault, canSubstitute;
        bool breaks;
    } cases[] = {
        {ErrorAnswer::Default, false, true, false, false},    {ErrorAnswer::Default, true, false, true, true},
        {ErrorAnswer::Retry, true, false, false, false},      {ErrorAnswer::Retry, false, true, true, true},
        {ErrorAnswer::Substitute, false, false, true, false}, {ErrorAnswer::Substitute, true, true, false, true},
        {ErrorAnswer::Break, true, true, true, true},
    };
    for (const auto& c : cases) {
        // The handler is installed for this iteration only and ignores the record, always giving
        // the case's answer.
        ScopedErrorHandler h([&](ErrorRecord&) { return ErrorAnswer{c.answer, Value(0)}; });
        bool broke = false;
        try {
            const ErrorAnswer a = raiseError(record(gen::ZeroDiv, c.canRetry, c.canDefault, c.canSubstitute));
            EXPECT_EQ(a.kind, c.answer);
        } catch (const BreakException& e) {
            broke = true;
            // The exception carries the record that was raised, so a catcher can still see its
            // code.
            EXPECT_EQ(e.record().genCode, gen::ZeroDiv);
        }
        EXPECT_EQ(broke, c.breaks) << int(c.answer) << c.canRetry << c.canDefault << c.canSubstitute;
    }
}

TEST(ErrorHandler, WithoutHandlerEveryErrorBreaks) {
    ScopedErrorHandler none(nullptr);
    EXPECT_THROW(raiseError(record(gen::Open, true, true, true)), BreakException);
}

TEST(ErrorHandler, TheHandlerSeesTheRecordAndSubstitutes) {
    // Division by zero answered with 0, as the program's handler does; an open error declined.
    ScopedErrorHandler h([](ErrorRecord& r) {
        if (r.genCode == gen::ZeroDiv) return ErrorAnswer::with(Value(0));
        // Only OS code 32 is declined with the default. With code 2 the same record falls through
        // to breakOut and throws.
        if (r.genCode == gen::Open && r.osCode == 32 && r.canDefault) return ErrorAnswer::useDefault();
        return ErrorAnswer::breakOut();
    });
    ErrorRecord div = record(gen::ZeroDiv, false, false, true);
    div.args = {Value(10), Value(0)};
    const ErrorAnswer a = raiseError(div);
    EXPECT_EQ(a.kind, ErrorAnswer::Substitute);
    EXPECT_TRUE(a.substitute.same(Value(0)));

    ErrorRecord open = record(gen::Open, false, true, false);
    open.osCode = 32;
    EXPECT_EQ(raiseError(open).kind, ErrorAnswer::Default);
    open.osCode = 2;
    EXPECT_THROW(raiseError(open), BreakException);
}

TEST(ErrorHandler, ScopedHandlersNest) {
    std::vector<std::string> seen;
    ScopedErrorHandler outer([&](ErrorRecord&) {
        seen.push_back("outer");
        return ErrorAnswer::useDefault();
    });
    {
        ScopedErrorHandler inner([&](ErrorRecord&) {
            seen.push_back("inner");
            return ErrorAnswer::useDefault();
        });
        raiseError(record(1, false, true, false));
    }
    raiseError(record(1, false, true, false));
    // The first raise is answered by the inner handler. After its scope ends, the outer one is in
    // force again.
    EXPECT_EQ(seen, (std::vector<std::string>{"inner", "outer"}));
}

TEST(ErrorHandler, RetryRunsTheOperationAgainAndCountsTries) {
    std::vector<int> triesSeen;
    // The post-decrement answers Retry at 2 and 1 and the default at 0. That gives three attempts,
    // with the record's tries counted 1, 2, 3.
    int answersLeft = 2;  // retry twice, then give up with the default
    ScopedErrorHandler h([&](ErrorRecord& r) {
        triesSeen.push_back(r.tries);
        return answersLeft-- > 0 ? ErrorAnswer::retry() : ErrorAnswer::useDefault();
    });
    int attempts = 0;
    // A returned record means the attempt failed; std::nullopt means it succeeded.
    auto failing = [&]() -> std::optional<ErrorRecord> {
        ++attempts;
        return record(gen::Open, true, true, false);
    };
    const auto answer = retryOnError(failing);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->kind, ErrorAnswer::Default);
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(triesSeen, (std::vector<int>{1, 2, 3}));

    // An operation that succeeds on its second attempt.
    answersLeft = 5;
    attempts = 0;
    auto flaky = [&]() -> std::optional<ErrorRecord> {
        if (++attempts < 2) return record(gen::Lock, true, true, false);
        return std::nullopt;
    };
    // Success on the second attempt leaves no answer to return.
    EXPECT_FALSE(retryOnError(flaky).has_value());
    EXPECT_EQ(attempts, 2);
}

TEST(Sequence, ABreakEndsTheBodyAndReachesTheRecovery) {
    ScopedErrorHandler h([](ErrorRecord&) { return ErrorAnswer::breakOut(); });
    std::vector<int> done;
    int recovered = 0;
    // A record loop whose third record fails: the loop goes on with the next record.
    for (int rec = 1; rec <= 4; ++rec) {
        // sequence returns false only when the body broke. The recovery gets the raised record,
        // and the loop carries on with the next record.
        const bool ok = sequence(
            [&] {
                if (rec == 3) {
                    ErrorRecord r = record(gen::DataWidth, false, false, false);
                    r.description = "zu lang";
                    raiseError(r);
                }
                done.push_back(rec);
            },
            [&](const ErrorRecord& r) {
                EXPECT_EQ(r.genCode, gen::DataWidth);
                EXPECT_EQ(r.description, "zu lang");
                ++recovered;
            });
        EXPECT_EQ(ok, rec != 3);
    }
    EXPECT_EQ(done, (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(recovered, 1);
}

TEST(Sequence, NestedRecoveryPointsCatchTheInnermostBreak) {
    ScopedErrorHandler h([](ErrorRecord&) { return ErrorAnswer::breakOut(); });
    std::string trace;
    // The first raise breaks only the inner body. The inner recovery runs, the outer body
    // continues with "after ", and the second raise reaches the outer recovery with code 2.
    const bool outerOk = sequence(
        [&] {
            const bool innerOk = sequence(
                [&] {
                    raiseError(record(1, false, false, false));
                    trace += "not here";
                },
                [&](const ErrorRecord&) { trace += "inner "; });
            EXPECT_FALSE(innerOk);
            trace += "after ";
            raiseError(record(2, false, false, false));
        },
        [&](const ErrorRecord& r) { trace += "outer" + std::to_string(r.genCode); });
    EXPECT_FALSE(outerOk);
    EXPECT_EQ(trace, "inner after outer2");
    // Other exceptions are not recovery material.
    EXPECT_THROW(sequence([] { throw std::logic_error("bug"); }), std::logic_error);
}

void level2(std::vector<CallFrame>& seen) {
    KORVAN_FRAME("LEVEL2");
    seen = callChain();
}

void level1(std::vector<CallFrame>& seen) {
    KORVAN_FRAME("LEVEL1");
    level2(seen);
}

TEST(CallChain, InnermostFirstAndUnwoundByBreaks) {
    std::vector<CallFrame> seen;
    level1(seen);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_STREQ(seen[0].name, "LEVEL2");
    EXPECT_STREQ(seen[1].name, "LEVEL1");
    EXPECT_GT(seen[0].line, 0);
    // Both frames are gone once level1 returns.
    EXPECT_TRUE(callChain().empty());

    ScopedErrorHandler h([&](ErrorRecord&) {
        // The handler runs before the break unwinds anything, so the chain still holds INNER above
        // OUTER.
        seen = callChain();  // the handler sees where the error arose
        return ErrorAnswer::breakOut();
    });
    sequence([] {
        KORVAN_FRAME("OUTER");
        [] {
            KORVAN_FRAME("INNER");
            raiseError(ErrorRecord{});
        }();
    });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_STREQ(seen[0].name, "INNER");
    // The break caught by sequence has removed both frames.
    EXPECT_TRUE(callChain().empty());
}

}  // namespace
