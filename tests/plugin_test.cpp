// The built plug-in, loaded afresh by the stand-in host for each scenario:
// the entry call, the records, binding on first use and the method bodies
// end to end.
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/KnownTexts.h"
#include "tests/PluginFixture.h"
#include "tests/TestSupport.h"

namespace {

TEST_F(PluginTest, EntryCallAnnouncesTheVersionThenRegistersBothMethodsInOrder) {
    Enter();
    const std::vector<Event> events = standin::Events();
    // Five events, not six, because one lookup of PluginRegisterMethod serves both registrations.
    // The assertion stops the test before a shorter log is indexed.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_TRUE(IsLookup(events[0], 1, "RegisterPluginVersion"));
    EXPECT_EQ(events[1].kind, EventKind::RegisterVersion);
    EXPECT_EQ(events[1].version, 5);
    EXPECT_TRUE(IsLookup(events[2], 1, "PluginRegisterMethod"));
    ASSERT_EQ(events[3].kind, EventKind::RegisterMethod);
    ASSERT_EQ(events[4].kind, EventKind::RegisterMethod);
    EXPECT_EQ(events[3].declaration, kEncodeDeclaration);
    EXPECT_EQ(events[4].declaration, kDecodeDeclaration);
    for (const Event& e : {events[3], events[4]}) {
        EXPECT_NE(e.record.body, nullptr);
        EXPECT_EQ(e.record.extra, 0u);
        // The casts compare addresses, not text: an equal declaration stored elsewhere would fail.
        EXPECT_EQ(static_cast<const void*>(e.record.declaration), static_cast<const void*>(e.definition->declaration));
    }
    EXPECT_NE(events[3].definition, events[4].definition);
    EXPECT_NE(events[3].record.body, events[4].record.body);
}

TEST_F(PluginTest, SecondEntryWithAnotherResolverAnnouncesAgainAndReusesTheBoundRoutine) {
    Enter();
    const std::vector<Event> first = standin::Events();
    Enter(standin::SecondResolver());
    const std::vector<Event> second = EventsSince(first.size());
    // One event fewer than the first entry: the version routine is looked up again, through
    // resolver 2, but PluginRegisterMethod is not. The registrations therefore sit at 2 and 3
    // here, against 3 and 4 in the first log.
    ASSERT_EQ(second.size(), 4u);
    EXPECT_TRUE(IsLookup(second[0], 2, "RegisterPluginVersion"));
    EXPECT_EQ(second[1].kind, EventKind::RegisterVersion);
    EXPECT_EQ(second[1].version, 5);
    // The same static records at the same addresses, with the same contents.
    EXPECT_EQ(second[2].definition, first[3].definition);
    EXPECT_EQ(second[3].definition, first[4].definition);
    EXPECT_EQ(second[2].declaration, kEncodeDeclaration);
    EXPECT_EQ(second[3].declaration, kDecodeDeclaration);
    EXPECT_EQ(second[2].record.body, first[3].record.body);
}

TEST_F(PluginTest, BuildStringIsBoundOnFirstUseAndNeverLookedUpAgain) {
    Enter();
    EXPECT_EQ(Lookups(standin::Events(), "REALBuildString"), 0u) << "asked for during the entry call";
    // Taken after the entry call, so the events counted below come from the method calls and the
    // second entry alone.
    const std::size_t mark = standin::Events().size();
    EXPECT_EQ(Call(encode, "AB"), "QUI=");
    EXPECT_EQ(Call(decode, "QUI="), "AB");
    Enter(standin::SecondResolver());
    EXPECT_EQ(Call(encode, "ABC"), "QUJD");
    const std::vector<Event> events = EventsSince(mark);
    EXPECT_EQ(Lookups(events, "REALBuildString"), 1u);
    // The single lookup comes first and goes to resolver 1; entering with resolver 2 must not
    // cause another. The three builds are the results for AB, QUI= and ABC.
    EXPECT_TRUE(IsLookup(events[0], 1, "REALBuildString"));
    EXPECT_EQ(Builds(events), 3u);
}

TEST_F(PluginTest, BuildStringGetsTheWorkingBufferAndExactCountAndItsResultComesBackUnchanged) {
    Enter();
    // Each started group of three input bytes gives four characters: 1 byte gives 4, 4 bytes give
    // 8, and 57 bytes give 19 groups, so 76 with no line break added.
    const std::vector<std::pair<std::string, std::int32_t>> cases = {
        {"", 0}, {"A", 4}, {"ABCD", 8}, {std::string(57, 'x'), 76}};
    for (const auto& [text, count] : cases) {
        HostString argument = standin::MakeString(text);
        const std::size_t mark = standin::Events().size();
        HostString result = encode(argument);
        const std::vector<Event> events = EventsSince(mark);
        ASSERT_EQ(Builds(events), 1u);
        // The build is the last event of a call; on the first pass the lookup that binds the
        // routine precedes it.
        const Event& build = events.back();
        EXPECT_EQ(build.count, count);
        EXPECT_NE(build.bytes, nullptr);
        EXPECT_NE(build.bytes, static_cast<const void*>(argument->storage + 1));
        // Compares the string pointers, so a copy with equal text would fail. It must run before
        // the result is released.
        EXPECT_EQ(result, build.result);
        standin::ReleaseString(argument);
        standin::ReleaseString(result);
    }
}

TEST_F(PluginTest, NilAndEmptyArgumentsGiveEmptyResults) {
    Enter();
    HostString empty = standin::MakeString("");
    for (MethodBody body : {encode, decode}) {
        // Nil is passed to the body directly, and each body is tried with both nil and the empty
        // string.
        for (HostString argument : {static_cast<HostString>(nullptr), empty}) {
            const std::size_t mark = standin::Events().size();
            HostString result = body(argument);
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(result->length, 0);
            const std::vector<Event> events = EventsSince(mark);
            EXPECT_EQ(events.back().kind, EventKind::BuildString);
            EXPECT_EQ(events.back().count, 0);
            // Even for a count of 0 the host must be handed a real address.
            EXPECT_NE(events.back().bytes, nullptr);
            standin::ReleaseString(result);
        }
    }
    standin::ReleaseString(empty);
}

TEST_F(PluginTest, MethodsAnswerTheKnownTexts) {
    Enter();
    for (const testsupport::KnownText& known : testsupport::KnownTexts()) {
        // A text that is not canonical still decodes to the plain bytes, but encoding those bytes
        // gives a different text, so only decoding is checked for it.
        if (known.canonical) {
            EXPECT_EQ(Call(encode, known.plain), known.text);
        }
        EXPECT_EQ(Call(decode, known.text), known.plain) << known.text;
    }
}

TEST_F(PluginTest, RandomInputsRoundTripAndMatchTheReferences) {
    Enter();
    // The fixed seed makes a failing round repeatable. Plain inputs run from 0 to 699 bytes and
    // noisy texts are requested with sizes from 0 to 299.
    std::mt19937 rng(5);
    for (int round = 0; round < 400; ++round) {
        const std::string plain = testsupport::RandomBytes(rng, rng() % 700);
        const std::string text = Call(encode, plain);
        ASSERT_EQ(text, testsupport::ReferenceEncode(plain));
        ASSERT_EQ(Call(decode, text), plain);
        const std::string noisy = testsupport::RandomNoisyText(rng, rng() % 300);
        ASSERT_EQ(Call(decode, noisy), testsupport::ReferenceDecode(noisy));
    }
}


TEST_F(PluginTest, UnloadingForgetsTheBinding) {
    Enter();
    EXPECT_EQ(Call(encode, "A"), "QQ==");
    Reload();
    Enter();
    EXPECT_EQ(Call(encode, "A"), "QQ==");
    // A binding that survived the reload would leave no lookup here, and a log carried across it
    // would show two.
    EXPECT_EQ(Lookups(standin::Events(), "REALBuildString"), 1u);
    EXPECT_EQ(Lookups(standin::Events(), "PluginRegisterMethod"), 1u);
}

TEST_F(PluginTest, ConcurrentCallsFromEightThreadsWhileBuildStringIsUnbound) {
    // Set before any method call, so the first three lookups of the routine answer null and
    // binding has to be tried again.
    standin::SetNullAnswers("REALBuildString", 3);
    Enter();
    std::atomic<int> failures{0};
    std::atomic<int> nils{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 8; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run; the
        // rest is shared by reference and outlives them through the joins below.
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();  // all start together, so the first bindings race
            std::mt19937 rng(100 + t);
            for (int i = 0; i < 300; ++i) {
                const std::string plain = testsupport::RandomBytes(rng, rng() % 200);
                HostString argument = standin::MakeString(plain);
                HostString text = encode(argument);
                // A nil text is counted and not decoded, since its result could not be compared
                // with the input.
                if (text == nullptr) {
                    ++nils;
                } else {
                    HostString back = decode(text);
                    if (back == nullptr) ++nils;
                    else if (standin::StringBytes(back) != plain) ++failures;
                    standin::ReleaseString(back);
                }
                standin::ReleaseString(text);
                standin::ReleaseString(argument);
            }
        });
    }
    go.store(true);
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    // An upper bound: each null answer may cost one call its result, whether encode or decode, and
    // later calls must succeed.
    EXPECT_LE(nils.load(), 3) << "only the null answers may give nil";
    // Read after the joins, when each thread has released its arguments and results.
    EXPECT_EQ(standin::LiveStrings(), 0u);
}

}  // namespace

int main(int argc, char** argv) { return RunPluginTests(argc, argv); }
