"""What the Python baselines share: the best wall-clock time of a few runs."""
import time


def best(work, repeats=5):
    """The shortest of `repeats` runs of work, in milliseconds."""
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        work()
        times.append((time.perf_counter() - start) * 1000)
    return min(times)
