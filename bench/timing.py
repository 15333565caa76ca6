"""What the Python baselines share: the wall-clock times of a few runs, their best and middle."""
import statistics
import time


def times(work, repeats):
    """The time of each of `repeats` runs of work, in milliseconds; what a run returns is freed
    after its time is taken, as the C++ side frees its results outside the timing."""
    out = []
    for _ in range(repeats):
        start = time.perf_counter()
        result = work()
        out.append((time.perf_counter() - start) * 1000)
        del result
    return out


def best(work, repeats=5):
    """The shortest of `repeats` runs of work, in milliseconds."""
    return min(times(work, repeats))


def median(work, repeats=3):
    """The middle of `repeats` runs of work, in milliseconds."""
    return statistics.median(times(work, repeats))
