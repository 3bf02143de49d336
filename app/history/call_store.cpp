#include "app/history/call_store.h"

#include "platform/store/paths.h"

namespace history {

struct CallStore::Impl {};

CallStore::CallStore(const std::string&) : impl_(std::make_unique<Impl>()) {}
CallStore::~CallStore() = default;

std::string CallStore::DefaultPath() { return std::string(platform::UserDataHomeDir()) + "/calls.sqlite"; }

void CallStore::Save(CallRecord) {}
void CallStore::Flush() {}
std::vector<CallRecord> CallStore::Last(std::size_t) { return {}; }
void CallStore::ExportCsv(const std::string&) {}
std::string CallStore::LastError() const { return {}; }

}  // namespace history
