#include <cstdio>
#include <iostream>
#include <mutex>

#include "app/app.h"
#include "app/operations.h"
#include "app/transports.h"

namespace qv {

namespace {

// The command line has no window: events become JSON lines on standard
// error, the dialog answers "" and URLs go to the platform's opener.
class CallShell final : public Shell {
 public:
  explicit CallShell(Platform& platform) : platform_(platform) {}

  void emit(const std::string&, const std::string& payloadJSON) override {
    std::lock_guard lock(mu_);
    std::cerr << payloadJSON << '\n' << std::flush;
  }
  std::string openFileDialog(const std::string&, const std::string&, const std::string&,
                             const std::vector<FileFilter>&) override {
    return "";
  }
  void openURL(const std::string& url) override { platform_.openURL(url); }
  void quit() override {
    std::lock_guard lock(mu_);
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(0);
  }

 private:
  Platform& platform_;
  std::mutex mu_;
};

const char* kUsage =
    "usage: qorvane-assistant call <Operation> ['<JSON array of arguments>']\n"
    "       qorvane-assistant serve [--port N]\n"
    "       qorvane-assistant gateway      (the Claude Desktop gateway, in the background)\n"
    "       qorvane-assistant            (opens the window)\n";

}  // namespace

int runCallTransport(Platform& platform, const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) {
    std::cerr << kUsage;
    std::cerr << "operations:";
    for (const auto& n : operationNames()) std::cerr << ' ' << n;
    std::cerr << '\n';
    return 2;
  }
  auto app = NewApp(platform);
  // The shell outlives this function on purpose: an operation may hand it to
  // a task that runs after the result is printed (the quit after a
  // self-update), and the process ends soon after either way.
  auto* shell = new CallShell(platform);
  app->setShell(shell);
  auto outcome = callOperation(*app, args[0], args.size() > 1 ? args[1] : "");
  switch (outcome.kind) {
    case OperationOutcome::Kind::Ok:
      std::cout << outcome.text << '\n' << std::flush;
      return 0;
    case OperationOutcome::Kind::Failed:
      std::cerr << outcome.text << std::flush;
      return 1;
    case OperationOutcome::Kind::UnknownOperation:
    case OperationOutcome::Kind::BadArguments:
      std::cerr << outcome.text << '\n' << kUsage << std::flush;
      return 2;
  }
  return 2;
}

}  // namespace qv
