// The headless front end: no window; input comes from a script, output goes to files.
#pragma once

#include <string>
#include <vector>

#include "automation.h"
#include "core/geometry.h"
#include "headless/script.h"
#include "host_frontend.h"

namespace kdev {
class Device;
}

namespace khost {

class HeadlessFrontEnd : public HostFrontEnd {
public:
    // Where the commands came from, for messages: a script names its lines ("script:3: ..."),
    // the tour does not ("tour: ...").
    enum class Source { Script, Tour };
    explicit HeadlessFrontEnd(std::vector<ScriptCommand> script, Source source = Source::Script);

    // The device the script drives, through the automation seam: its screen for screenshots and
    // dumps, where its buttons and menu items are for menu paths, whether its main window takes
    // commands. The watch, when there is one (--record), keeps the script's idle waits.
    void attach(kdev::Device& device, Watch* watch) override {
        device_ = &device;
        watch_ = watch;
    }

    bool waitEvent(kdev::InputEvent& event) override;
    void present(const kdev::Screen&) override {}
    void raise() override {}
    void setWakeDescriptor(int fd) override { wakeFd_ = fd; }

    // Set when a script line could not be carried out ("script:LINE: ...").
    std::string failure() const override { return failure_; }
    // The first line the program ended before ("script:LINE", or for the tour "tour step
    // 'menu Tools/Exit'"), empty when every line ran.
    std::string firstUnrun() const override;
    // "script:LINE and the lines after it were not run", or the tour's own words; empty when
    // every line ran.
    std::string notRun() const override;

private:
    enum class Ready { None, Wake, Stop };
    // Waits at most timeoutMs (0: only looks) for another instance's knock or a stop signal.
    Ready waitReady(int timeoutMs) const;
    bool fail(const ScriptCommand& c, const std::string& what);
    std::string where(const ScriptCommand& c) const;

    std::vector<ScriptCommand> script_;
    std::size_t next_ = 0;
    std::size_t playing_ = 0;  // the line whose input the player holds
    std::size_t menuStep_ = 0;
    long idleLeftMs_ = -1;
    kdev::ScriptPlayer player_;
    Source source_;
    kdev::Device* device_ = nullptr;
    Watch* watch_ = nullptr;
    int wakeFd_ = -1;
    std::string failure_;
};

// The tour: each menu command in turn through the menu, a screenshot DIR/NN-name.png after
// each, then Exit.
std::vector<ScriptCommand> tourScript(const std::string& folder);

}  // namespace khost
