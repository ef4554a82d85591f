#!/usr/bin/python3
# Runs Orca for a test or a benchmark, as "orca --debug-file LOG -u PREFS"
# would, with these differences:
# - it neither looks for nor ends another Orca of the same user (the orca
#   command refuses to start beside one, and with --replace kills every one
#   the user runs): tests run side by side, each on a desktop of its own;
# - it has no speech server: what Orca says is in its log all the same
#   ("SPEECH OUTPUT: '...'"), and nothing has to be started, found or
#   silenced for it;
# - every 100 ms it writes the length of Orca's event queue into the log
#   ("EVENT QUEUE LENGTH: n"), which the log tells nowhere else, and it
#   marks where Orca is done with an event ("EVENT MANAGER: Handled");
# - unless "full" is given, the log keeps only those lines, what Orca says,
#   where its focus goes, the events it queues and takes, why it keeps an
#   insertion to itself, and errors. Orca still composes every message it
#   would log (as it does when it logs nothing); the full log of a flood
#   runs to hundreds of megabytes, whose writing would weigh on what is
#   measured.
# Usage: RunOrca.py PREFS_FOLDER LOG_FILE [full]
import sys

from gi.repository import GLib

prefs_folder, log_file = sys.argv[1], sys.argv[2]
full_log = len(sys.argv) > 3 and sys.argv[3] == "full"

from orca import debug, settings

debug.debugLevel = debug.LEVEL_ALL
debug.eventDebugLevel = debug.LEVEL_OFF
debug.debugFile = open(log_file, "w", buffering=1)
settings.speechServerFactory = None
settings.speechFactoryModules = []

if not full_log:
    kept = ("SPEECH OUTPUT", "ORCA: Changing locusOfFocus", "EVENT MANAGER: Queueing",
            "EVENT MANAGER: Dequeued", "EVENT MANAGER: Handled", "EVENT QUEUE LENGTH",
            "DEFAULT: Not speaking inserted string", "ORCA: Launching", "ERROR", "EXCEPTION")
    write_line = debug.println

    def println(level, text="", timestamp=False):
        if level >= debug.LEVEL_SEVERE or text.startswith(kept):
            write_line(level, text, timestamp)

    debug.println = println

from orca import event_manager, orca


def mark_handled(handle):
    def handled(self, event):
        try:
            return handle(self, event)
        finally:
            debug.println(debug.LEVEL_INFO, "EVENT MANAGER: Handled", True)
    return handled


event_manager.EventManager._processObjectEvent = mark_handled(event_manager.EventManager._processObjectEvent)
event_manager.EventManager._processInputEvent = mark_handled(event_manager.EventManager._processInputEvent)

manager = orca.getSettingsManager()
manager.activate(prefs_folder, {})
sys.path.insert(0, manager.getPrefsDir())


def log_queue_length():
    length = event_manager.getManager()._eventQueue.qsize()
    debug.println(debug.LEVEL_INFO, "EVENT QUEUE LENGTH: %d" % length, True)
    return True


GLib.timeout_add(100, log_queue_length)
sys.exit(orca.main())
