// The method bodies linked with a counting allocator that can be told to
// refuse, and bound to the stand-in host in-process: the paths where the
// working buffer is refused, not taken at all, or must still be released.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "plugin/Base64Methods.h"
#include "plugin/WorkingBuffer.h"
#include "host/StandInHost.h"

PLUGIN_EXPORT void PLUGIN_CALL REALPluginMain(RoutineResolver resolver);

namespace {
int gTaken = 0;
int gReleased = 0;
bool gRefuse = false;
std::size_t gLastSize = 0;
}  // namespace

std::uint8_t* WorkingBufferTake(std::size_t size) {
    gLastSize = size;
    if (gRefuse) return nullptr;
    ++gTaken;
    return static_cast<std::uint8_t*>(std::malloc(size != 0 ? size : 1));
}

void WorkingBufferRelease(std::uint8_t* buffer) {
    ++gReleased;
    std::free(buffer);
}

namespace {

class BodiesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        standin::Reset();
        REALPluginMain(standin::Resolver());
    }
    void SetUp() override {
        gTaken = gReleased = 0;
        gRefuse = false;
        standin::SetBuildStringFails(false);
    }
    void TearDown() override { EXPECT_EQ(gTaken, gReleased) << "every working buffer is released"; }
};

TEST_F(BodiesTest, RefusedWorkingBufferGivesNilAndBuildsNothing) {
    gRefuse = true;
    HostString argument = standin::MakeString("QUJD");
    const std::size_t builds = standin::Events().size();
    EXPECT_EQ(Base64EncodeBody(argument), nullptr);
    EXPECT_EQ(gLastSize, 8u);
    EXPECT_EQ(Base64DecodeBody(argument), nullptr);
    EXPECT_EQ(gLastSize, 3u);
    EXPECT_EQ(standin::Events().size(), builds);
    standin::ReleaseString(argument);
}

// The longest input whose text a host string can hold takes its buffer; one
// more byte is refused from the length alone (the record stands over one
// byte, which is never read), before any buffer is asked for.
TEST_F(BodiesTest, TooLongInputTakesNoBuffer) {
    static const std::uint8_t storage[1] = {0};
    gRefuse = true;
    const HostStringRecord longest = standin::RawRecord(storage, 1610612733);
    EXPECT_EQ(Base64EncodeBody(&longest), nullptr);
    EXPECT_EQ(gLastSize, 2147483644u);
    gLastSize = 0;
    gRefuse = false;
    for (std::int32_t length : {1610612734, INT32_MAX}) {
        const HostStringRecord record = standin::RawRecord(storage, length);
        EXPECT_EQ(Base64EncodeBody(&record), nullptr);
        EXPECT_EQ(gLastSize, 0u) << length;
    }
    EXPECT_EQ(gTaken, 0);
}

TEST_F(BodiesTest, BufferIsReleasedWhenTheHostBuildsNil) {
    standin::SetBuildStringFails(true);
    HostString argument = standin::MakeString("QUJD");
    EXPECT_EQ(Base64EncodeBody(argument), nullptr);
    EXPECT_EQ(Base64DecodeBody(argument), nullptr);
    EXPECT_EQ(gTaken, 2);
    standin::ReleaseString(argument);
}

TEST_F(BodiesTest, BuffersAreSizedExactlyAndEmptyInputsStillGetOne) {
    const std::vector<std::tuple<MethodBody, std::string, std::size_t>> cases = {
        {&Base64EncodeBody, "", 0}, {&Base64EncodeBody, "ABCD", 8},
        {&Base64DecodeBody, "", 0}, {&Base64DecodeBody, "QQ==", 1}, {&Base64DecodeBody, "QQ==QQ==", 4}};
    for (const auto& [body, text, size] : cases) {
        HostString argument = standin::MakeString(text);
        HostString result = body(argument);
        EXPECT_NE(result, nullptr);
        EXPECT_EQ(gLastSize, size) << text;
        standin::ReleaseString(result);
        standin::ReleaseString(argument);
    }
    EXPECT_EQ(gTaken, 5);
}

}  // namespace
