#pragma once
// The operating-system services of the update road's probe (road_probe.cpp),
// linked in place of the running system's: the temporary folder is the folder
// named by NUVOL_FAKE_OS_TEMP; folders and files are made there for real; a
// start of a file is recorded instead of made; ending the process first writes
// the record (JSON) to the file named by NUVOL_FAKE_OS_RECORD.
#include <functional>
#include <string>

namespace nuvol::test {

// Called when a file is started; its text goes into the record's events.
void set_launch_observer(std::function<std::string()> observer);

}  // namespace nuvol::test
