// The built plug-in, loaded afresh by the stand-in host for each scenario so
// that its binding state starts empty: the entry call, the records, binding
// on first use and the method bodies end to end.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/StandInHost.h"
#include "tests/TestSupport.h"

using standin::Event;
using standin::EventKind;

namespace {

std::string gPluginPath;

constexpr const char kEncodeDeclaration[] = "Base64Encode(s as String) as String";
constexpr const char kDecodeDeclaration[] = "Base64Decode(s as String) as String";

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        standin::Reset();
        std::string message;
        ASSERT_EQ(standin::LoadPlugin(gPluginPath, plugin, message), standin::LoadError::None) << message;
    }
    void TearDown() override {
        standin::UnloadPlugin(plugin);
        standin::Reset();
    }

    // Enters with the first resolver and returns the two registered records.
    void Enter(RoutineResolver resolver = standin::Resolver()) {
        plugin.entry(resolver);
        for (const Event& event : standin::Events()) {
            if (event.kind != EventKind::RegisterMethod) continue;
            if (event.declaration == kEncodeDeclaration) encode = event.record.body;
            if (event.declaration == kDecodeDeclaration) decode = event.record.body;
        }
    }

    std::vector<Event> EventsSince(std::size_t first) {
        std::vector<Event> all = standin::Events();
        return std::vector<Event>(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
    }

    // Calls a body on `text` and gives the result's bytes; fails on nil.
    std::string Call(MethodBody body, const std::string& text) {
        HostString argument = standin::MakeString(text);
        HostString result = body(argument);
        standin::ReleaseString(argument);
        EXPECT_NE(result, nullptr);
        std::string bytes = standin::StringBytes(result);
        standin::ReleaseString(result);
        return bytes;
    }

    standin::Plugin plugin;
    MethodBody encode = nullptr;
    MethodBody decode = nullptr;
};

bool IsLookup(const Event& e, int resolver, const char* name) {
    return e.kind == EventKind::Resolve && e.resolver == resolver && e.name == name;
}

std::size_t Lookups(const std::vector<Event>& events, const char* name) {
    std::size_t count = 0;
    for (const Event& e : events) count += e.kind == EventKind::Resolve && e.name == name;
    return count;
}

std::size_t Builds(const std::vector<Event>& events) {
    std::size_t count = 0;
    for (const Event& e : events) count += e.kind == EventKind::BuildString;
    return count;
}

TEST_F(PluginTest, EntryCallAnnouncesTheVersionThenRegistersBothMethodsInOrder) {
    Enter();
    const std::vector<Event> events = standin::Events();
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
    const std::size_t mark = standin::Events().size();
    EXPECT_EQ(Call(encode, "AB"), "QUI=");
    EXPECT_EQ(Call(decode, "QUI="), "AB");
    Enter(standin::SecondResolver());
    EXPECT_EQ(Call(encode, "ABC"), "QUJD");
    const std::vector<Event> events = EventsSince(mark);
    EXPECT_EQ(Lookups(events, "REALBuildString"), 1u);
    EXPECT_TRUE(IsLookup(events[0], 1, "REALBuildString"));
    EXPECT_EQ(Builds(events), 3u);
}

TEST_F(PluginTest, NullAnswerForBuildStringGivesNilAndIsAskedAgainOfTheLatestResolver) {
    standin::SetNullAnswers("REALBuildString", 2);
    Enter();
    HostString argument = standin::MakeString("AB");
    const std::size_t mark = standin::Events().size();
    EXPECT_EQ(encode(argument), nullptr);
    EXPECT_EQ(decode(argument), nullptr);
    std::vector<Event> events = EventsSince(mark);
    EXPECT_EQ(Lookups(events, "REALBuildString"), 2u);
    EXPECT_EQ(Builds(events), 0u) << "a nil binding must call nothing";

    Enter(standin::SecondResolver());
    const std::size_t later = standin::Events().size();
    EXPECT_EQ(Call(encode, "AB"), "QUI=");
    EXPECT_EQ(Call(encode, "AB"), "QUI=");
    events = EventsSince(later);
    ASSERT_GE(events.size(), 1u);
    EXPECT_TRUE(IsLookup(events[0], 2, "REALBuildString")) << "the replaced resolver was asked";
    EXPECT_EQ(Lookups(events, "REALBuildString"), 1u);
    standin::ReleaseString(argument);
}

TEST_F(PluginTest, NullAnswersForTheEntryRoutinesAreSkippedAndAskedAgain) {
    standin::SetNullAnswers("RegisterPluginVersion", 1);
    standin::SetNullAnswers("PluginRegisterMethod", 1);
    Enter();
    std::vector<Event> events = standin::Events();
    // Version skipped; the first registration skipped; the second asks again.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_TRUE(IsLookup(events[0], 1, "RegisterPluginVersion"));
    EXPECT_TRUE(IsLookup(events[1], 1, "PluginRegisterMethod"));
    EXPECT_TRUE(IsLookup(events[2], 1, "PluginRegisterMethod"));
    ASSERT_EQ(events[3].kind, EventKind::RegisterMethod);
    EXPECT_EQ(events[3].declaration, kDecodeDeclaration);

    Enter();
    events = EventsSince(4);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[1].kind, EventKind::RegisterVersion);
    EXPECT_EQ(events[2].declaration, kEncodeDeclaration);
    EXPECT_EQ(events[3].declaration, kDecodeDeclaration);
}

TEST_F(PluginTest, ResolverThatNeverAnswersLeavesTheEntryCallHarmless) {
    for (const char* name : {"RegisterPluginVersion", "PluginRegisterMethod", "REALBuildString"})
        standin::SetNullAnswers(name, -1);
    Enter();
    const std::vector<Event> events = standin::Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(Lookups(events, "PluginRegisterMethod"), 2u);
}

TEST_F(PluginTest, BuildStringGetsTheWorkingBufferAndExactCountAndItsResultComesBackUnchanged) {
    Enter();
    const std::vector<std::pair<std::string, std::int32_t>> cases = {
        {"", 0}, {"A", 4}, {"ABCD", 8}, {std::string(57, 'x'), 76}};
    for (const auto& [text, count] : cases) {
        HostString argument = standin::MakeString(text);
        const std::size_t mark = standin::Events().size();
        HostString result = encode(argument);
        const std::vector<Event> events = EventsSince(mark);
        ASSERT_EQ(Builds(events), 1u);
        const Event& build = events.back();
        EXPECT_EQ(build.count, count);
        EXPECT_NE(build.bytes, nullptr);
        EXPECT_NE(build.bytes, static_cast<const void*>(argument->storage + 1));
        EXPECT_EQ(result, build.result);
        standin::ReleaseString(argument);
        standin::ReleaseString(result);
    }
}

TEST_F(PluginTest, NilAndEmptyArgumentsGiveEmptyResults) {
    Enter();
    HostString empty = standin::MakeString("");
    for (MethodBody body : {encode, decode}) {
        for (HostString argument : {static_cast<HostString>(nullptr), empty}) {
            const std::size_t mark = standin::Events().size();
            HostString result = body(argument);
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(result->length, 0);
            const std::vector<Event> events = EventsSince(mark);
            EXPECT_EQ(events.back().kind, EventKind::BuildString);
            EXPECT_EQ(events.back().count, 0);
            EXPECT_NE(events.back().bytes, nullptr);
            standin::ReleaseString(result);
        }
    }
    standin::ReleaseString(empty);
}

TEST_F(PluginTest, BuildStringAnsweringNilIsPassedOn) {
    Enter();
    standin::SetBuildStringFails(true);
    HostString argument = standin::MakeString("QUJD");
    EXPECT_EQ(encode(argument), nullptr);
    EXPECT_EQ(decode(argument), nullptr);
    EXPECT_EQ(Builds(standin::Events()), 2u);
    standin::ReleaseString(argument);
}

TEST_F(PluginTest, MethodsAnswerTheKnownTextsAndLenientRules) {
    Enter();
    using testsupport::Bytes;
    const std::vector<std::pair<std::string, std::string>> encodes = {
        {"A", "QQ=="}, {"AB", "QUI="}, {"ABC", "QUJD"}, {"ABCD", "QUJDRA=="}, {"foobar", "Zm9vYmFy"},
        {Bytes({0x00}), "AA=="}, {Bytes({0xFF, 0xFE, 0x80}), "//6A"}, {Bytes({0xFB, 0xFF}), "+/8="}};
    for (const auto& [plain, text] : encodes) EXPECT_EQ(Call(encode, plain), text);
    const std::vector<std::pair<std::string, std::string>> decodes = {
        {"QQ==", "A"}, {"QUI", "AB"}, {"QUJDR", "ABC"}, {"QR==", "A"},
        {"QQ==QQ==", Bytes({0x41, 0x04, 0x10})}, {"=Q=Q=", "A"}, {"QUJD\r\nRA==", "ABCD"},
        {"-_", ""}, {"_w==", ""}, {"/w==", Bytes({0xFF})}, {Bytes({0xC3}) + "QQ==", "A"},
        {"====", ""}, {"AAAA", Bytes({0, 0, 0})}};
    for (const auto& [text, plain] : decodes) EXPECT_EQ(Call(decode, text), plain) << text;
}

TEST_F(PluginTest, RandomInputsRoundTripAndMatchTheReferences) {
    Enter();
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

TEST_F(PluginTest, TooLongForAHostStringGivesNilWithoutReadingOrBuilding) {
    Enter();
    // 1,610,612,734 bytes would encode to 2^31 characters. The storage is
    // null, so reading any byte of the text would crash.
    const HostStringRecord record = standin::RawRecord(nullptr, 1610612734);
    const std::size_t mark = standin::Events().size();
    EXPECT_EQ(encode(&record), nullptr);
    EXPECT_TRUE(EventsSince(mark).empty()) << "no lookup and no build for a refused input";
}

#if defined(_WIN32) && !defined(_WIN64)
TEST_F(PluginTest, WorkingBufferThatCannotBeHadGivesNilWithoutReading) {
    Enter();
    // 2,000,000,000 bytes of buffer do not fit in a 32-bit process beside
    // everything else, so the allocator refuses before any byte is read.
    const HostStringRecord record = standin::RawRecord(nullptr, 1500000000);
    EXPECT_EQ(encode(&record), nullptr);
    EXPECT_EQ(Builds(standin::Events()), 0u);
}
#endif

TEST_F(PluginTest, UnloadingForgetsTheBinding) {
    Enter();
    EXPECT_EQ(Call(encode, "A"), "QQ==");
    standin::UnloadPlugin(plugin);
    standin::Reset();
    std::string message;
    ASSERT_EQ(standin::LoadPlugin(gPluginPath, plugin, message), standin::LoadError::None) << message;
    Enter();
    EXPECT_EQ(Call(encode, "A"), "QQ==");
    EXPECT_EQ(Lookups(standin::Events(), "REALBuildString"), 1u);
    EXPECT_EQ(Lookups(standin::Events(), "PluginRegisterMethod"), 1u);
}

TEST_F(PluginTest, ConcurrentCallsFromEightThreadsWhileBuildStringIsUnbound) {
    standin::SetNullAnswers("REALBuildString", 3);
    Enter();
    std::atomic<int> failures{0};
    std::atomic<int> nils{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(100 + t);
            for (int i = 0; i < 300; ++i) {
                const std::string plain = testsupport::RandomBytes(rng, rng() % 200);
                HostString argument = standin::MakeString(plain);
                HostString text = encode(argument);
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
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_LE(nils.load(), 3) << "only the null answers may give nil";
    EXPECT_EQ(standin::LiveStrings(), 0u);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: plugin_test PLUGIN\n");
        return 2;
    }
    gPluginPath = argv[1];
    return RUN_ALL_TESTS();
}
