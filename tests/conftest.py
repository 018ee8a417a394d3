"""Shared fixtures. The shared reference models and helpers are in support.py."""

import pytest


class Recorder:
    """Wraps a callable, counting its calls and keeping their arguments."""

    def __init__(self, fn):
        self.fn = fn
        self.calls = []

    def __call__(self, *args):
        self.calls.append(args)
        return self.fn(*args)

    @property
    def count(self):
        return len(self.calls)


@pytest.fixture
def recorder():
    """``recorder(fn)`` returns a Recorder around fn."""
    return Recorder
