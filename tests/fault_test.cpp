// The built plug-in on the paths that must not crash the host: routines the
// host does not answer, strings it cannot build, inputs too long for a host
// string, buffers that cannot be had, and arguments of every shape.
#include <random>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include "tests/PluginFixture.h"
#include "tests/TestSupport.h"

namespace {

using FaultTest = PluginTest;

constexpr char kBase64DigitsForTest[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

TEST_F(FaultTest, NullAnswerForBuildStringGivesNilAndIsAskedAgainOfTheLatestResolver) {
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

TEST_F(FaultTest, NullAnswersForTheEntryRoutinesAreSkippedAndAskedAgain) {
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

TEST_F(FaultTest, ResolverThatNeverAnswersLeavesTheEntryCallHarmless) {
    for (const char* name : {"RegisterPluginVersion", "PluginRegisterMethod", "REALBuildString"})
        standin::SetNullAnswers(name, -1);
    Enter();
    const std::vector<Event> events = standin::Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(Lookups(events, "PluginRegisterMethod"), 2u);
}

TEST_F(FaultTest, BuildStringAnsweringNilIsPassedOn) {
    Enter();
    standin::SetBuildStringFails(true);
    HostString argument = standin::MakeString("QUJD");
    EXPECT_EQ(encode(argument), nullptr);
    EXPECT_EQ(decode(argument), nullptr);
    EXPECT_EQ(Builds(standin::Events()), 2u);
    standin::ReleaseString(argument);
}

#if defined(_WIN32) && !defined(_WIN64)
TEST_F(FaultTest, WorkingBufferThatCannotBeHadGivesNilWithoutReading) {
    Enter();
    // 2,000,000,000 bytes of buffer do not fit in a 32-bit process beside
    // everything else, so the allocator refuses before any byte is read: of
    // the 1,500,000,000 the record claims, one is there.
    static const std::uint8_t storage[1] = {0};
    const HostStringRecord record = standin::RawRecord(storage, 1500000000);
    EXPECT_EQ(encode(&record), nullptr);
    EXPECT_EQ(Builds(standin::Events()), 0u);
}
#endif
// Each host routine answering null at the first lookup, then answering: what
// that routine does is lost for that call only, and nothing crashes.
TEST_F(FaultTest, EachRoutineAnsweringNullOnceLosesOnlyThatCall) {
    struct Case {
        const char* name;
        std::size_t registrations;  // at the first entry call
        bool versionAnnounced;
        bool firstCallBuilds;
    };
    const std::vector<Case> cases = {
        {"RegisterPluginVersion", 2, false, true},
        {"PluginRegisterMethod", 1, true, true},
        {"REALBuildString", 2, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reload();
        standin::SetNullAnswers(c.name, 1);
        Enter();
        std::size_t registrations = 0;
        bool announced = false;
        for (const Event& e : standin::Events()) {
            registrations += e.kind == EventKind::RegisterMethod;
            announced = announced || e.kind == EventKind::RegisterVersion;
        }
        EXPECT_EQ(registrations, c.registrations);
        EXPECT_EQ(announced, c.versionAnnounced);
        ASSERT_NE(decode, nullptr);
        HostString argument = standin::MakeString("QUJD");
        HostString first = decode(argument);
        EXPECT_EQ(first != nullptr, c.firstCallBuilds);
        HostString second = decode(argument);
        EXPECT_EQ(standin::StringBytes(second), "ABC");
        for (HostString s : {argument, first, second}) standin::ReleaseString(s);
    }
}

// Once bound, a routine is never asked for again, so a later resolver that
// answers null for everything changes nothing but the version announcement.
TEST_F(FaultTest, LaterResolverAnsweringNullForEverythingKeepsTheBoundRoutines) {
    Enter();
    EXPECT_EQ(Call(encode, "AB"), "QUI=");
    for (const char* name : {"RegisterPluginVersion", "PluginRegisterMethod", "REALBuildString"})
        standin::SetNullAnswers(name, -1);
    const std::size_t mark = standin::Events().size();
    Enter(standin::SecondResolver());
    EXPECT_EQ(Call(decode, "QUI="), "AB");
    const std::vector<Event> events = EventsSince(mark);
    ASSERT_EQ(events.size(), 4u);  // the failed lookup, two registrations, one build
    EXPECT_TRUE(IsLookup(events[0], 2, "RegisterPluginVersion"));
    EXPECT_EQ(events[1].kind, EventKind::RegisterMethod);
    EXPECT_EQ(events[2].kind, EventKind::RegisterMethod);
    EXPECT_EQ(events[3].kind, EventKind::BuildString);
}

// A record of 1,610,612,736 bytes, whose text would encode to 2^31
// characters, over memory that may not be read at all: the encoder refuses
// it from the length alone, with no lookup and no build. Where the process
// has no room to reserve that much, the record stands over one readable byte.
TEST_F(FaultTest, TooLongForAHostStringIsRefusedUnread) {
    const std::size_t size = std::size_t{1610612736} + 1;
#if defined(_WIN32)
    void* reserved = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
#else
    void* reserved = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED) reserved = nullptr;
#endif
    static const std::uint8_t oneByte[1] = {0};
    const auto* storage = reserved != nullptr ? static_cast<const std::uint8_t*>(reserved) : oneByte;
    Enter();
    const HostStringRecord record = standin::RawRecord(storage, 1610612736);
    const std::size_t mark = standin::Events().size();
    EXPECT_EQ(encode(&record), nullptr);
    EXPECT_TRUE(EventsSince(mark).empty());
    if (reserved == nullptr) return;
#if defined(_WIN32)
    VirtualFree(reserved, 0, MEM_RELEASE);
#else
    munmap(reserved, size);
#endif
}

// Records no real text backs: without storage, whatever the length says,
// or with a negative length, a record reads as empty text.
TEST_F(FaultTest, MalformedRecordsReadAsEmptyText) {
    static const std::uint8_t storage[8] = {0, 'Q', 'U', 'J', 'D', 0, 0, 0};
    const HostStringRecord records[] = {
        standin::RawRecord(nullptr, 5),
        standin::RawRecord(nullptr, 1),
        standin::RawRecord(nullptr, INT32_MAX),
        standin::RawRecord(nullptr, -1),
        standin::RawRecord(storage, -1),
        standin::RawRecord(storage, INT32_MIN),
    };
    Enter();
    for (const HostStringRecord& record : records) {
        SCOPED_TRACE(record.length);
        for (MethodBody body : {encode, decode}) {
            HostString result = body(&record);
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(result->length, 0);
            standin::ReleaseString(result);
        }
    }
    // The same storage with its true length reads as the text it holds.
    const HostStringRecord record = standin::RawRecord(storage, 4);
    HostString result = decode(&record);
    EXPECT_EQ(standin::StringBytes(result), "ABC");
    standin::ReleaseString(result);
}

TEST_F(FaultTest, TextsOfEveryByteValueAndOfNoDigitsAtAll) {
    Enter();
    std::string every;
    std::string noDigits;
    for (int v = 0; v < 256; ++v) {
        every.push_back(static_cast<char>(v));
        const char c = static_cast<char>(v);
        if (std::string(kBase64DigitsForTest).find(c) == std::string::npos) noDigits.push_back(c);
    }
    ASSERT_EQ(noDigits.size(), 192u);
    EXPECT_TRUE(testsupport::SameBytes(Call(encode, every), testsupport::ReferenceEncode(every)));
    EXPECT_TRUE(testsupport::SameBytes(Call(decode, every), testsupport::ReferenceDecode(every)));
    EXPECT_EQ(Call(decode, noDigits), "");
    EXPECT_EQ(Call(decode, std::string(1000, '=')), "");
    EXPECT_EQ(Call(decode, std::string(1000, '\0')), "");
}

}  // namespace

int main(int argc, char** argv) { return RunPluginTests(argc, argv); }
