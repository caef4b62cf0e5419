"""The exception that every failed library call raises."""

from __future__ import annotations

from ._library import message_name


class ZentravError(Exception):
    """A library call did not succeed.

    Attributes:
        code: the result code the call returned (see ``ZentravComm.h``).
        name: its name in the library's message table, e.g. ``"FILE_NOT_EXIST"``; empty
            for a number without a name (a status number the device sent).
        operation: what was being done, e.g. ``"download"``.
    """

    def __init__(self, operation: str, code: int, detail: str = "") -> None:
        self.operation = operation
        self.code = code
        self.name = message_name(code)
        text = f"{operation} failed: {self.name or 'result'} ({code})"
        if detail:
            text += f": {detail}"
        super().__init__(text)
