"""The test session's log capture and a thread that adds loggers meanwhile:
the engine's log delivery thread does (a worker's first record of a target),
and pytest's capture walks the table of loggers as each test phase starts."""

import logging
import threading
import time

from _pytest.logging import LogCaptureHandler, catching_logs


def test_log_capture_starts_while_another_thread_adds_loggers():
    # A long table makes each walk slow enough for the other thread to land
    # inside it; without the lock most runs saw a walk fail.
    for i in range(5000):
        logging.getLogger(f"test_log_capture_lock.existing.{i}")
    stop = threading.Event()

    def add_loggers():
        i = 0
        while not stop.is_set():
            logging.getLogger(f"test_log_capture_lock.added.{i}")
            i += 1
            time.sleep(0)  # hands the interpreter over often, as a thread waking for each record does

    adder = threading.Thread(target=add_loggers)
    adder.start()
    failures = []
    try:
        for _ in range(200):
            try:
                with catching_logs(LogCaptureHandler(), level=logging.DEBUG):
                    pass
            except RuntimeError as error:
                failures.append(str(error))
    finally:
        stop.set()
        adder.join()
        # The worker's later tests walk the table too, as each phase starts.
        with logging._lock:
            manager = logging.root.manager
            for name in [name for name in manager.loggerDict if name.startswith("test_log_capture_lock")]:
                del manager.loggerDict[name]
    assert not failures, failures[:3]
