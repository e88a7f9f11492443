#include <string>
#include <vector>

#include "app/transports.h"
#include "platform/program_start.h"

int main(int argc, char** argv) {
  auto platform = qv::newNativePlatform();
  std::vector<std::string> args = qv::programArguments(argc, argv);
  if (args.empty()) return qv::runWindowTransport(*platform);
  qv::attachStandardStreams();
  const std::string command = args.front();
  args.erase(args.begin());
  if (command == "call") return qv::runCallTransport(*platform, args);
  if (command == "serve") return qv::runServeTransport(*platform, args);
  // Anything else: show how to use the command line.
  return qv::runCallTransport(*platform, {});
}
