// The front ends a run can show the device on, and the table it chooses one from, as a video
// library chooses its backend: each kind names itself, says when the options ask for it and
// what clock its slow motion keeps, and opens itself. run() (main.cpp) speaks to the one it
// opened only through HostFrontEnd.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/frontend.h"
#include "core/pacer.h"
#include "headless/script.h"
#include "options.h"

namespace kdev {
class Device;
class Screen;
}  // namespace kdev

namespace khost {

class Watch;

// What a run asks of its front end besides the device's seam (core/frontend.h).
class HostFrontEnd : public kdev::FrontEnd {
public:
    // Given once, when the device is built on it: the device (its automation seam, screen and
    // trace) and the watch that owns slow motion and the recordings (watch.h), null when the
    // run has none.
    virtual void attach(kdev::Device& device, Watch* watch) {
        (void)device;
        (void)watch;
    }

    // The desktop it shows on, for the instance registry; empty when no other process can
    // share it.
    virtual Desktop desktop() const { return {}; }

    // Why its input could not be carried out ("script:3: ..."), empty when it was.
    virtual std::string failure() const { return {}; }
    // The first piece of input the program ended before ("script:4"), empty when all of it
    // ran; and what the run's last line says of it.
    virtual std::string firstUnrun() const { return {}; }
    virtual std::string notRun() const { return {}; }
};

// What a front end is opened with: the options, and the input read before anything is made
// (the script's lines or the tour's steps; empty for a front end with input of its own).
struct FrontEndStart {
    const HostOptions& options;
    std::vector<ScriptCommand> script;
};

struct FrontEndKind {
    const char* name;
    // Whether the options ask for it. The table's last kind is the one a run gets when none
    // of the others is asked for.
    bool (*wanted)(const HostOptions& options);
    // Wall: someone watches, and slow motion really waits. Virtual: the program's own clock,
    // so that a recording has the same frames every run.
    kdev::Pacer::Clock clock;
    // Whether it shows the program as it draws: the watch then stands before it on every run
    // (else only for --record).
    bool showsDrawing;
    // Opens it, and puts the screen the device will draw into in *screen (a panel's own
    // memory, or the geometry's). Null, with one line in *error, when it cannot be opened.
    std::unique_ptr<HostFrontEnd> (*open)(FrontEndStart& start,
                                          std::unique_ptr<kdev::Screen>* screen,
                                          std::string* error);
};

// The kind the options ask for.
const FrontEndKind& chooseFrontEnd(const HostOptions& options);

}  // namespace khost
