import pathlib

import pytest

from text_fonts import DEJAVU, liga_kern_font


@pytest.fixture(scope="session")
def dejavu():
    if not pathlib.Path(DEJAVU).is_file():
        pytest.skip(f"{DEJAVU} is not installed")
    return DEJAVU


@pytest.fixture(scope="session")
def liga_kern(tmp_path_factory):
    return liga_kern_font(tmp_path_factory.mktemp("fonts") / "liga_kern.ttf")
