"""The exception that every failed library call raises."""

from __future__ import annotations

from typing import Optional

from ._library import message_name, rounds_result_name


class ZentravError(Exception):
    """A library call did not succeed.

    Attributes:
        code: the result code the call returned (see ``ZentravComm.h``).
        name: its name in the library's message table, e.g. ``"FILE_NOT_EXIST"``; empty
            for a number without a name (a status number the device sent).
        operation: what was being done, e.g. ``"download"``.
    """

    def __init__(self, operation: str, code: int, detail: str = "",
                 name: Optional[str] = None) -> None:
        self.operation = operation
        self.code = code
        self.name = message_name(code) if name is None else name
        text = f"{operation} failed: {self.name or 'result'} ({code})"
        if detail:
            text += f": {detail}"
        super().__init__(text)


class RoundsError(ZentravError):
    """A call of the rounds library did not succeed; ``code`` is one of its
    ZENTRAV_ROUNDS_* result codes (see ``ZentravRounds.h``), ``name`` its name, e.g.
    ``"ZENTRAV_ROUNDS_UNKNOWN_ZONE"``."""

    def __init__(self, operation: str, code: int, detail: str = "") -> None:
        super().__init__(operation, code, detail, rounds_result_name(code))
