"""threadpoolctl sees and limits Velmora's thread pool once velmora is imported.

threadpoolctl is optional at run time (it is in the test extra); velmora
registers a controller for the extension module's file when it can import it.
The limits are process-wide, like the count set_num_threads() sets.
"""

import os
import subprocess
import sys

import pytest
from support import child_environment

import _Velmora
import velmora

threadpoolctl = pytest.importorskip("threadpoolctl")


def velmora_pools():
    return [info for info in threadpoolctl.threadpool_info() if info["internal_api"] == "velmora"]


@pytest.fixture
def three_threads():
    """Velmora at a known count, 3; the default again afterwards."""
    velmora.set_num_threads(3)
    yield
    velmora.set_num_threads(None)


def test_threadpool_info_lists_the_pool_once(three_threads):
    [info] = velmora_pools()
    assert info["user_api"] == "velmora"
    assert info["prefix"] == "_velmora"
    assert info["filepath"] == os.path.realpath(_Velmora.__file__)
    assert info["version"] == velmora.__version__
    assert info["num_threads"] == 3
    assert info["kernel_path"] == velmora.show_config(mode="dicts")["kernels"]["path"]


@pytest.mark.parametrize(
    "limits, user_api, inside",
    [
        (1, None, 1),
        (5, None, 5),
        (1, "velmora", 1),
        ({"velmora": 2}, None, 2),
        ({"_velmora": 2}, None, 2),
        (1, "blas", 3),
        (1, "openmp", 3),
    ],
    ids=["one", "five", "user-api", "dict-by-api", "dict-by-prefix", "blas-only", "openmp-only"],
)
def test_threadpool_limits_sets_the_count_inside_and_restores_it_after(three_threads, limits, user_api, inside):
    with threadpoolctl.threadpool_limits(limits=limits, user_api=user_api):
        assert velmora.get_num_threads() == inside
        assert velmora_pools()[0]["num_threads"] == inside
    assert velmora.get_num_threads() == 3


def test_a_controller_selection_limits_the_pool(three_threads):
    controller = threadpoolctl.ThreadpoolController().select(user_api="velmora")
    assert [info["internal_api"] for info in controller.info()] == ["velmora"]
    with controller.limit(limits=1):
        assert velmora.get_num_threads() == 1
    assert velmora.get_num_threads() == 3


def test_a_product_inside_a_limit_gives_the_same_bits(three_threads):
    a = velmora.Matrix(300, 300, [((i * 7919) % 1000) / 997.0 for i in range(90000)])
    outside = (a @ a).numpy()
    with threadpoolctl.threadpool_limits(1):
        inside = (a @ a).numpy()
    assert outside.tobytes() == inside.tobytes()


@pytest.mark.parametrize(
    "code",
    [
        "import velmora, threadpoolctl",
        "import threadpoolctl; threadpoolctl.threadpool_info(); import velmora",
    ],
    ids=["velmora-first", "threadpoolctl-first"],
)
def test_the_controller_is_registered_on_import(code):
    probe = f"{code}; print([i['num_threads'] for i in threadpoolctl.threadpool_info() if i['user_api'] == 'velmora'])"
    env = child_environment(VELMORA_NUM_THREADS="2")
    proc = subprocess.run([sys.executable, "-c", probe], env=env, capture_output=True, text=True)
    assert (proc.returncode, proc.stdout, proc.stderr) == (0, "[2]\n", "")
