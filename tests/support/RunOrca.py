#!/usr/bin/python3
# Runs Orca for a test or a benchmark, as "orca --debug-file LOG -u PREFS"
# would, with three differences:
# - it neither looks for nor ends another Orca of the same user (the orca
#   command refuses to start beside one, and with --replace kills every one
#   the user runs): tests run side by side, each on a desktop of its own;
# - it has no speech server: what Orca says is in its log all the same
#   ("SPEECH OUTPUT: '...'"), and nothing has to be started, found or
#   silenced for it;
# - every 100 ms it writes the length of Orca's event queue into the log
#   ("EVENT QUEUE LENGTH: n"), which the log tells nowhere else.
# Usage: RunOrca.py PREFS_FOLDER LOG_FILE
import sys

from gi.repository import GLib

prefs_folder, log_file = sys.argv[1], sys.argv[2]

from orca import debug, settings

debug.debugLevel = debug.LEVEL_ALL
debug.eventDebugLevel = debug.LEVEL_OFF
debug.debugFile = open(log_file, "w", buffering=1)
settings.speechServerFactory = None
settings.speechFactoryModules = []

from orca import event_manager, orca

manager = orca.getSettingsManager()
manager.activate(prefs_folder, {})
sys.path.insert(0, manager.getPrefsDir())


def log_queue_length():
    length = event_manager.getManager()._eventQueue.qsize()
    debug.println(debug.LEVEL_INFO, "EVENT QUEUE LENGTH: %d" % length, True)
    return True


GLib.timeout_add(100, log_queue_length)
sys.exit(orca.main())
