"""Runs pytest on this folder's tests; a run that collects no test fails
(pytest's exit status 5 becomes 1)."""
import os
import sys

import pytest

NO_TESTS_COLLECTED = 5

if __name__ == "__main__":
    status = pytest.main(["-q", "-p", "no:cacheprovider", os.path.dirname(os.path.abspath(__file__))]
                         + sys.argv[1:])
    sys.exit(1 if status == NO_TESTS_COLLECTED else int(status))
