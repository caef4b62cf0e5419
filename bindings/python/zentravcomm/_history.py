"""The history store that ``zentrav sync`` and ``zentrav import`` keep, read back.

Through the store's C interface (``libZentravStore.so.1``, ``ZentravStore.dll``, loaded at
the first use beside the device library, or the file ``ZENTRAVSTORE_LIBRARY`` names):
the rounds, scorecards and statistics are the very JSON of ``zentrav rounds --json``,
``rounds show --json`` and ``stats --json``. It only reads; a SQLite file or a
``postgresql://`` store. docs/store.md describes the store.

    from zentravcomm import History

    with History() as history:              # or History("rounds.db")
        for round in history.rounds():
            print(round["id"], round["date"], round["totalStrokes"], round["toPar"])
        print(history.stats(course=1001)["averageStrokes"])
"""

from __future__ import annotations

import ctypes
import json
from typing import Any, Callable, Dict, List, Optional

from ._library import store_library

_OK, _NOT_FOUND = 0, 3


class StoreError(Exception):
    """The store cannot be read: not a history store, of another schema, a store that
    cannot be reached, or a zone that is not one."""


class History:
    """A history store, opened read-only: `path` (a SQLite file or a PostgreSQL URL), else
    the tool's own ($ZENTRAV_STORE, else ~/.local/share/zentrav/rounds.db). What is not a
    store this module can read raises StoreError. Times are given in `zone` ("UTC",
    "local" or a zone database name), as the tool's --tz."""

    def __init__(self, path: Optional[str] = None) -> None:
        self._lib = store_library()
        handle = ctypes.c_void_p()
        message = ctypes.create_string_buffer(1024)
        result = self._lib.ZentravStoreOpen(None if path is None else path.encode(),
                                            ctypes.byref(handle), message, len(message))
        if result != _OK:
            raise StoreError(message.value.decode(errors="replace"))
        self._store = handle
        self.path = self._lib.ZentravStoreLocation(handle).decode(errors="replace")

    def close(self) -> None:
        if self._store:
            self._lib.ZentravStoreClose(self._store)
            self._store = ctypes.c_void_p()

    def __enter__(self) -> "History":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def __del__(self) -> None:
        if getattr(self, "_store", None):
            self.close()

    def _document(self, call: Callable[..., int], *arguments: Any) -> Dict[str, Any]:
        text = ctypes.c_void_p()
        size = ctypes.c_size_t()
        result = call(self._store, *arguments, ctypes.byref(text), ctypes.byref(size))
        if result == _NOT_FOUND:
            raise KeyError(arguments[0])
        if result != _OK:
            raise StoreError(self._lib.ZentravStoreMessage(self._store).decode(errors="replace"))
        try:
            return json.loads(ctypes.string_at(text, size.value))
        finally:
            self._lib.ZentravStoreFree(text)

    @staticmethod
    def _filter(course: Optional[int], last: Optional[int], player: Optional[str],
                zone: str) -> tuple:
        return (-1 if course is None else course, 0 if last is None else last,
                None if player is None else player.encode(), zone.encode())

    def rounds(self, course: Optional[int] = None, last: Optional[int] = None,
               player: Optional[str] = None, zone: str = "UTC") -> List[Dict[str, Any]]:
        """The kept rounds, oldest first, as ``zentrav rounds --json`` lists them."""
        return self._document(self._lib.ZentravStoreRoundsJson,
                              *self._filter(course, last, player, zone))["rounds"]

    def scorecard(self, identifier: int, zone: str = "UTC") -> Dict[str, Any]:
        """One round with its holes and shots, as ``zentrav rounds show --json`` gives it
        (without its "zone"); KeyError when the store has no such round."""
        card = self._document(self._lib.ZentravStoreRoundJson, identifier, zone.encode())
        del card["zone"]
        return card

    def stats(self, course: Optional[int] = None, last: Optional[int] = None,
              player: Optional[str] = None, zone: str = "UTC") -> Dict[str, Any]:
        """The statistics of ``zentrav stats --json`` (without its "store"): rounds, best
        and average strokes and score against par, strokes per hole, per hole the average
        strokes and first shots, and the trend of the last ten rounds."""
        stats = self._document(self._lib.ZentravStoreStatisticsJson,
                               *self._filter(course, last, player, zone))
        del stats["store"]
        return stats
