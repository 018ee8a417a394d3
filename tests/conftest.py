"""Shared fixtures: a call recorder for callbacks and builders for library values."""

import pytest

import _Velmora as vm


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


def vec(*values):
    """A Vector from its elements, given as Python numbers."""
    return vm.Vector([float(x) for x in values])


def mat(rows):
    """A Matrix from a list of rows of Python numbers."""
    n_rows = len(rows)
    n_cols = len(rows[0]) if rows else 0
    return vm.Matrix(n_rows, n_cols, [float(x) for row in rows for x in row])


def to_list(m):
    """A Matrix as a list of rows, for comparisons."""
    return [m.row(i) for i in range(m.rows())]


# Reference models of the reductions: one running value in index order, the
# order every optimised kernel must reproduce bit for bit.
def ordered_sum(xs):
    acc = 0.0
    for x in xs:
        acc = acc + x
    return acc


def ordered_dot(xs, ys):
    acc = 0.0
    for x, y in zip(xs, ys):
        acc = acc + x * y
    return acc


def first_extreme(xs, better):
    """The running best under better(x, best); a NaN never replaces it."""
    best = xs[0]
    for x in xs[1:]:
        if better(x, best):
            best = x
    return best
