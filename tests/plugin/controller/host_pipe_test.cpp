// The pipe link against a test server on the machine's pipe folder: the
// inquiry on connecting, the identification and an answer per message, the
// comparison within the received block, and no connection (and no wait)
// where no server listens.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "plugin/core/processor/HostPipeConnection.h"
#include "tests/plugin/controller/controller_fakes.h"
#include "tests/plugin/plugin_fixture.h"
#include "tests/plugin/test_pipe_server.h"

namespace yelt::test {
namespace {

class HostPipe : public PluginTest {};

TEST_F(HostPipe, TheServerGetsTheInquiryAndAnAnswerPerMessage) {
  TestPipeServer server;
  ASSERT_TRUE(server.listen());
  HostPipeConnection link;
  ASSERT_TRUE(link.connect());
  EXPECT_TRUE(link.isPipeConnected());
  // Connecting again while connected neither reconnects nor asks again.
  ASSERT_TRUE(link.connect());
  EXPECT_EQ(server.waitFor(1), std::vector<juce::String>{"QOV_PLUGIN_HOST_INQUIRY_REQUEST"});
  EXPECT_FALSE(link.isHostApplication());

  ASSERT_TRUE(server.sendText("SOMETHING ELSE"));
  EXPECT_EQ(server.waitFor(2).back(), "QOV_HOST_INQUIRY_RECEIVED");
  EXPECT_FALSE(link.isHostApplication());
  ASSERT_TRUE(server.sendText("QOV_HOST_INQUIRY_IS_QOV_HOST"));
  const auto received = server.waitFor(3);
  EXPECT_EQ(received.size(), 3u);
  EXPECT_EQ(received.back(), "QOV_HOST_INQUIRY_RECEIVED");
  EXPECT_TRUE(link.isHostApplication());

  link.disconnectLink();
  EXPECT_FALSE(link.isPipeConnected());
}

TEST(HostPipeMessages, TheIdentificationIsComparedWithinTheReceivedBlock) {
  struct Case {
    std::string bytes;
    bool identifies;
  };
  const std::string text = "QOV_HOST_INQUIRY_IS_QOV_HOST";
  const Case cases[] = {
      {text + '\0', true},
      {text, true},                         // no NUL: the whole block
      {text + '\0' + "trailing", true},     // the text ends at its NUL
      {text.substr(0, text.size() - 1), false},
      {text + "X", false},
      {std::string("\0", 1) + text, false},
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HostPipeConnection::isHostIdentification(c.bytes.data(), c.bytes.size()), c.identifies) << c.bytes;
  EXPECT_FALSE(HostPipeConnection::isHostIdentification(nullptr, 10));
  // A block cut before the NUL is never read past its end (ASan watches).
  auto cut = std::make_unique<char[]>(text.size());
  std::memcpy(cut.get(), text.data(), text.size());
  EXPECT_TRUE(HostPipeConnection::isHostIdentification(cut.get(), text.size()));
  EXPECT_FALSE(HostPipeConnection::isHostIdentification(cut.get(), text.size() - 3));
}

TEST_F(HostPipe, NoServerMeansNoConnection) {
  HostPipeConnection link;
  EXPECT_FALSE(link.connect());
  EXPECT_FALSE(link.isPipeConnected());
  // Both ends left behind by a server that is gone: nobody reads, so the
  // link does not connect (it would wait forever on its first write).
  const juce::File path = HostPipeConnection::pipePath(HostPipeConnection::kPipeName);
  path.getParentDirectory().createDirectory();
  ASSERT_EQ(mkfifo((path.getFullPathName() + "_in").toRawUTF8(), 0666), 0);
  ASSERT_EQ(mkfifo((path.getFullPathName() + "_out").toRawUTF8(), 0666), 0);
  EXPECT_FALSE(link.connect());
  EXPECT_FALSE(link.isPipeConnected());
  // The name becomes a plain file name inside the pipe folder.
  EXPECT_EQ(HostPipeConnection::pipePath("../x/y").getParentDirectory(), path.getParentDirectory());
}

}  // namespace
}  // namespace yelt::test
