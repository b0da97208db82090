"""How the boot checks end: each problem on a line of its own, and the status ctest reads."""


def report(problems):
    for problem in problems:
        print(f"FAIL {problem}")
    return 1 if problems else 0
