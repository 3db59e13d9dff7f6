#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target to fuzz/corpus/<target>/.

The seeds are the wire vectors, records and files the test suites use, put into the input
layout each target documents at its top. Run it again after changing a layout.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def rtu(unit, pdu):
    frame = bytes([unit]) + bytes(pdu)
    return frame + struct.pack("<H", crc16(frame))


def mbap(tid, unit, pdu):
    return struct.pack(">HHHB", tid, 0, len(pdu) + 1, unit) + bytes(pdu)


def chunks(*parts):
    return b"".join(bytes([len(p)]) + p for p in parts)


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(bytes(data))


# RTU: expected length, function, buffer size + 1, address, line bytes.
regs = rtu(0x11, [0x04, 0x04, 0x00, 0x0A, 0x01, 0x02])
record = rtu(0x11, [0x14, 0x04, 0x03, 0x06, 0xAA, 0xBB])
write("rtu_response", "registers", [9, 4, 254, 0x11] + list(regs))
write("rtu_response", "file_record", [255, 20, 255, 0x11] + list(record))
write("rtu_response", "busy", [9, 4, 254, 0x11] + list(rtu(0x11, [0x84, 0x06])))
write("rtu_response", "exception", [255, 20, 255, 0x11] + list(rtu(0x11, [0x94, 0x02])))
write("rtu_response", "noise_first", [9, 4, 254, 0x11, 0x42, 0x42] + list(regs))
write("rtu_response", "bad_crc", [9, 4, 254, 0x11] + list(regs[:-1]) + [regs[-1] ^ 1])
write("rtu_response", "other_slave", [9, 4, 254, 0x11] + list(rtu(0x12, [4, 2, 0, 1])) + list(regs))
write("rtu_response", "write_echo", [8, 16, 0, 1] + list(rtu(1, [0x10, 0, 0x20, 0, 2])))
write("rtu_response", "record_too_long", [255, 20, 3, 0x11] + list(record))
write("rtu_response", "coils", [8, 1, 4, 0x11] + list(rtu(0x11, [0x01, 0x03, 0xCD, 0x6B, 0x05])))
write("rtu_response", "single_coil_echo", [8, 5, 0, 0x11] + list(rtu(0x11, [0x05, 0x00, 0xAC, 0xFF, 0x00])))
write("rtu_response", "read_write", [17, 23, 13, 0x11] + list(rtu(0x11, [0x17, 12] + list(range(12)))))

# TCP: flags (which receive, which outputs), transaction id, unit, function, buffer size, the
# device's pieces (length byte + bytes).
good = mbap(7, 1, [0x04, 0x04, 0xDE, 0xAD, 0xBE, 0xEF])
asked = b"\x00\x07\x01\x04\xfd"
write("tcp_response", "registers", b"\x00" + asked + chunks(good))
write("tcp_response", "split", b"\x00" + asked + chunks(good[:3], good[3:9], good[9:]))
write("tcp_response", "late_then_good", b"\x00" + asked + chunks(mbap(6, 1, [4, 2, 0, 0]), good))
write("tcp_response", "busy", b"\x00" + asked + chunks(mbap(7, 1, [0x84, 0x06])))
write("tcp_response", "other_unit", b"\x00" + asked + chunks(mbap(7, 2, [4, 2, 0, 0])))
largest = mbap(7, 1, [0x14] + [0x33] * 254)
write("tcp_response", "largest", b"\x00\x00\x07\x01\x14\xfd" + chunks(largest[:200], largest[200:]))
write("tcp_response", "beyond_buffer", b"\x00\x00\x07\x01\x04\x03" + chunks(good))
write("tcp_response", "no_buffer", b"\x0d" + asked + chunks(good))
write("tcp_response", "receive_all", b"\x02" + asked + chunks(good[:5], good[5:]))
write("tcp_response", "closed_midway", b"\x00" + asked + chunks(good[:10]))
write("tcp_response", "coils", b"\x00\x00\x07\x01\x01\x03" + chunks(mbap(7, 1, [0x01, 0x03, 0xCD, 0x6B, 0x05])))
write("tcp_response", "single_coil_echo", b"\x00\x00\x07\x01\x05\x04" + chunks(mbap(7, 1, [0x05, 0, 0, 0, 1])))


def head(code, word, byte, device=0x50000000 | 1234):
    return bytes([code]) + struct.pack("<IHB", device, word, byte)


def words(*ws):
    return b"".join(struct.pack("<H", w) for w in ws)


channel_example = words(0x73DF, 0x00AF, 0x20FD, 0x0013, 0x0866, 0xFEC8, 0x03E8, 0xFFFF)
day_example = words(0xB43D, 0x20FD, 0x0866, 0x0864, 0xFFFF)


def block(data):
    return data + b"\xff" * (64 - len(data))


# Remote responses: flags, records (length byte + bytes).
remote = [
    head(2, 754, ord("A")), head(2, 8445, ord("B")), head(1, 0x0203, 0), head(3, 7, 9),
    head(4, 2, 1) + bytes([1, 0, 0xFF, 0xFF, 5]),
    head(7, 0xFFFE, 4) + bytes([1, 0, 2, 0, 3, 0, 0xFF, 0x7F]), bytes([2]),
]
write("remote_response", "packet_types", b"\x00" + chunks(*remote))
write("remote_response", "log_data_channels",
      b"\x00" + chunks(head(22, 0, 0), head(22, 0, 0) + block(channel_example)))
write("remote_response", "log_data_days",
      b"\x00" + chunks(head(22, 1, 0, 0x30000001) + block(day_example)))
write("remote_response", "log_data_hex", b"\x00" + chunks(head(22, 2044, 0) + block(b"")))
write("remote_response", "hexdump", b"\x01" + chunks(head(22, 1, 0) + block(channel_example)))

# Log decoder: device type, blocks (number, 64 bytes).
write("log_decoder", "channels", b"\x05" + b"\x00\x00" + block(channel_example))
write("log_decoder", "channels_across_blocks",
      b"\x06" + b"\x00\x00" + words(0x73DF, 0x00AF, 0x20FD, 0x0013, *([0x0866] * 28))
      + b"\x00\x01" + block(words(0x0866, 0x1235, 0x0866)))
write("log_decoder", "days", b"\x03" + b"\x00\x00" + block(day_example))
write("log_decoder", "day_header_split",
      b"\x03" + b"\x00\x00" + words(*([0x0866] * 31), 0xB43D) + b"\x00\x01" + block(words(0x20FD, 0x0864)))
write("log_decoder", "hex_block", b"\x05" + b"\x07\xfc" + bytes(range(64)))

# Channel reads: result selector, byte count, poll count, buffer.
console = bytes([9, 6]) + b"Hello\r\n"
write("channel_reads", "console_line", bytes([0, 0, len(console), 0]) + console)
full = bytes([101, 6]) + b"x" * 98 + b"\r\0"
write("channel_reads", "console_full", bytes([0, 0, 100, 0]) + full)
write("channel_reads", "log_empty_record", bytes([0, 0, 4, 3]) + bytes([4, 6, 0, 0]))
write("channel_reads", "fifo", bytes([0, 0, 6, 5]) + bytes([6, 6, 1, 2, 0xFE, 0xFF]))
write("channel_reads", "busy", bytes([2, 0, 0, 5]))
write("channel_reads", "timeout", bytes([3, 0, 0, 1]))
write("channel_reads", "count_beyond_buffer", bytes([0, 0x01, 0x00, 8]) + console)

# Download: name length, name, tail selector, file bytes.


def download(name, tail, data):
    return bytes([len(name)]) + name + bytes([tail]) + data


write("download_plan", "firmware", download(b"klp1.bin", 0, b"KLP1\r\n" + bytes(range(256)) * 2 + b"\x01"))
write("download_plan", "firmware_rmx", download(b"rmx.hex", 4, b"RMX \r\n" + b"\x10" * 129))
write("download_plan", "firmware_rmxp", download(b"rmxp", 0, b"RMXP\r\n"))
profile = (b"\x00" + b"\xff" * 127) * 2 + b"\xff" * 128 + (b"\xff" * 64 + b"\x01" + b"\xff" * 63)
write("download_plan", "profile", download(b"site.RPF", 0, profile + b"\xff" * 300))
write("download_plan", "profile_erased", download(b"empty.rpf", 0, b"\xff" * 700))
write("download_plan", "unsupported", download(b"notes.txt", 0, b"KLP2\r\nabc"))
write("download_plan", "firmware_too_large", download(b"big.bin", 0xFF, b"KLP1\r\n"))

# Settings file: key selector, value length, value, file text.
ini = (b"[Config]\nInterface=/tmp/ttyTarvolin\nBaud=19200\nParity=0\nIP=127.0.0.1:1502\n"
       b"MODBUS-IP=1\nMode=Master\nKLP4=1\n")
write("settings_file", "typical", bytes([0, 8]) + b"ttyUSB0\n" + ini)
write("settings_file", "crlf_bom_comments",
      bytes([5, 3]) + b"-12" + b"\xef\xbb\xbf; made by hand\r\n[Other]\r\nKey=1\r\n[ config ]\r\n"
      b"address = \" 17 \"\r\n\r\njunk line\r\n[Config]\r\nKLP4=+2147483648\r\n")
write("settings_file", "no_section", bytes([10, 5]) + b"\"a b\"" + b"Interface=COM3\n#[Config]\n")
write("settings_file", "empty", bytes([3, 0]))

# Simulator: events of an operation byte (bit 0 TCP, bit 1 silence after, bits 2-7 time in
# 50 ms steps), a length byte and the bytes.


def event(op, data):
    return bytes([op, len(data)]) + bytes(data)


def read_regs(start, count):
    return [4] + list(struct.pack(">HH", start, count))


def write_regs(start, values):
    return [16] + list(struct.pack(">HHB", start, len(values), 2 * len(values))) + list(
        b"".join(struct.pack(">H", v) for v in values))


def read_file(file, words):
    return [20, 7, 6] + list(struct.pack(">HHH", file, 0, words))


def write_file(file, record, data):
    return [21, 7 + len(data), 6] + list(struct.pack(">HHH", file, record, len(data) // 2)) + list(data)


write("sim_request", "rtu_polls", event(0x06, rtu(1, read_regs(0, 125))) + event(0x06, rtu(2, read_regs(0, 20)))
      + event(0x06, rtu(1, write_regs(0x10, [0x1234, 0x5678]))))
write("sim_request", "rtu_console", event(0x06, rtu(1, write_file(2, 0, b"help\0\0")))
      + event(0x26, rtu(1, read_file(2, 100))) + event(0x06, rtu(1, read_file(3, 100)))
      + event(0x06, rtu(1, read_file(7, 120))))
write("sim_request", "rtu_remote", event(0x06, rtu(1, write_file(4, 0, bytes([22, 0xD2, 4, 0, 0x50, 0, 0, 0]))))
      + event(0xFE, rtu(1, read_file(4, 100))) + event(0x06, rtu(1, read_file(4, 100))))
write("sim_request", "rtu_split_and_noise",
      event(0x00, rtu(1, read_regs(0, 10))[:3]) + event(0x02, rtu(1, read_regs(0, 10))[3:])
      + event(0x02, b"\x01\x04\x00") + event(0x02, b"\x01\x63\x00\x00\x00\x00"))
write("sim_request", "rtu_unsized_overflow",
      event(0x00, bytes([1, 0x63]) + bytes(200)) + event(0x00, bytes(100)) + event(0x06, rtu(1, read_regs(0, 2))))
write("sim_request", "rtu_download", event(0x06, rtu(1, write_file(1, 0, bytes(range(128)))))
      + event(0x06, rtu(1, write_file(1, 9999, b"\x01\xff"))))
write("sim_request", "tcp_polls", event(0x07, mbap(1, 1, read_regs(0, 125)))
      + event(0x07, mbap(2, 1, write_regs(0x10, [1]))) + event(0x07, mbap(3, 5, read_file(2, 100))))
both = mbap(9, 1, read_regs(0, 2)) + mbap(10, 1, read_file(3, 100))
write("sim_request", "tcp_split_and_joined", event(0x05, both[:5]) + event(0x05, both[5:]))
write("sim_request", "tcp_download", event(0x05, mbap(4, 1, write_file(8, 0, b"\x55" * 128)))
      + event(0x05, mbap(5, 1, write_file(8, 9999, b""))))
module = 30
write("sim_request", "rtu_module", event(0x06, rtu(module, [1, 0, 0, 0, 4]))
      + event(0x06, rtu(module, [2, 0, 0, 0, 6])) + event(0x06, rtu(module, [3, 0, 100, 0, 40]))
      + event(0x06, rtu(module, [5, 0, 1, 0xFF, 0])) + event(0x06, rtu(module, [6, 0, 0, 0, 200]))
      + event(0x06, rtu(module, [15, 0, 16, 0, 4, 1, 0]))
      + event(0x26, rtu(module, write_regs(2, [0, 0x4120])))
      + event(0x06, rtu(module, [23, 0, 0, 0, 2, 0, 1, 0, 1, 2, 0, 30]))
      + event(0x06, rtu(module, [17])) + event(0x06, rtu(module, [43, 14, 2, 0])))
write("sim_request", "tcp_module", event(0x07, mbap(1, module, read_regs(0, 19)))
      + event(0x07, mbap(2, module, [4, 0, 32, 0, 6])) + event(0x07, mbap(3, module, [1, 0, 0, 0, 20]))
      + event(0x07, mbap(4, module, [3, 0, 0, 0, 13])) + event(0x07, mbap(5, module, read_file(2, 100))))
write("sim_request", "tcp_bad_protocol", event(0x05, b"\x00\x01\x00\x01\x00\x06\x01\x04\x00\x00\x00\x01"))


# Traffic monitor: flags, result, request length and bytes, answer length / 2 and bytes.
def frame(flags, result, request, answer):
    answer = bytes(answer) + (b"\0" if len(answer) % 2 else b"")
    return bytes([flags, result & 0xFF, len(request)]) + bytes(request) + bytes([len(answer) // 2]) + answer


poll = [1] + read_regs(0, 2)
write("traffic_frames", "rtu_poll", frame(0, 0, poll, rtu(1, poll)) + frame(1, 0, poll, rtu(1, [4, 4, 0, 0, 0, 1])))
write("traffic_frames", "tcp_poll_and_busy", frame(2, 0, poll, mbap(1, 1, poll[1:]))
      + frame(3, 0, poll, mbap(1, 1, [4, 4, 0, 0, 0, 1])) + frame(3, 6, poll, mbap(2, 1, [0x84, 6])))
write("traffic_frames", "retries_and_garbage", frame(0, 0, poll, rtu(1, poll)) + frame(1, -1, poll, b"")
      + frame(4, 0, poll, rtu(1, poll)) + frame(5, -2, poll, b"\x01\x04\xff" * 40))

# Restore: flags (KLP4, locale), changed grid rows (count, then grid and row, value, result),
# then a snapshot file. The rows are those of the program's map; the grids' registers hold their
# own addresses, so "Relais Control" at 84 is the same already and register 0 and 1 name the
# station 0.000065536 on both sides.
snapshot_rows = """\
map,unit,address,name,type,value,registers,time,writable,status
Data 1,1,0,Seriennummer Empfangsstation,serial,0.000065536,0x0000 0x0001,2026-06-14T15:10:05.120Z,0,ok
Data 1,1,6,Systemzeit Empfangsstation,time,23:59:58,0xA8BF,2026-06-14T15:10:05.120Z,1,ok
Data 1,1,7,Aktuelles Datum,date,30.07.2016,0x20FE,2026-06-14T15:10:05.120Z,1,ok
Data 1,1,70,Update Control,unsigned,3,0x0003,2026-06-14T15:10:05.120Z,1,ok
Data 1,1,79,Backup Control,split12_4,291.4,0x1234,2026-06-14T15:10:05.120Z,1,ok
Data 1,1,82,Power Control,split4_1_11,8.1.0001,0x8801,2026-06-14T15:10:05.120Z,1,ok
Data 1,1,83,Archive Delta Max,unsigned,300,0x012C,2026-06-14T15:10:05.120Z,1,ok
Data 1,1,84,Relais Control,unsigned,84,0x0054,2026-06-14T15:10:05.120Z,1,ok
Data 1,1,200,Seriennummer Fühler reg. 1,serial,1.036984440,0x5678 0x1234,2026-06-14T15:10:05.120Z,1,ok
Data 1,1,207,Startdatum Fühler reg. 1,date,30.07.2016,0x20FE,2026-06-14T15:10:05.120Z,1,ok
Data 1,1,208,Alarm Low Fühler reg. 1,centi,-12.50,0xFB1E,2026-06-14T15:10:05.120Z,1,ok
Data 1,1,2306,Zählwert 1 Zählermodul 1,counter,70000,0x1170 0x0001,2026-06-14T15:10:05.120Z,1,ok
Virtual,2,3000,"Seriennummer Universalmodul ",serial,5.000001234,0x04D2 0x5000,2026-06-14T15:10:05.120Z,1,ok
Virtual,2,3003,"Modultyp Universalmodul ",hex,0xBEEF,0xBEEF,2026-06-14T15:10:05.120Z,1,ok
Virtual,2,3021,Update Control,unsigned,1,0x0001,2026-06-14T15:10:05.120Z,1,ok
Virtual,2,5001,Parameter 1 Anfrage (wp),signed,-5,0xFFFB,2026-06-14T15:10:05.120Z,1,ok
"""


def restore_seed(name, flags, changes, text):
    head = bytes([flags, len(changes)])
    for where, value, result in changes:
        head += struct.pack(">HIB", where, value & 0xFFFFFFFF, result)
    write("restore", name, head + text.encode("utf-8"))


restore_seed("typical", 0, [], snapshot_rows)
restore_seed("klp4_map", 1, [], snapshot_rows)
restore_seed("german_dates", 2, [], snapshot_rows.replace(",30.07.2016,0x20FE,", ",30.07.16,0x20FE,"))
restore_seed("us_dates", 4, [], snapshot_rows.replace(",30.07.2016,0x20FE,", ",7/30/16,0x20FE,"))
# Texts edited by hand, rows not read, a name the map does not have there.
restore_seed("edited", 0, [], snapshot_rows
             .replace(",300,0x012C,", ",0x12C,0x012C,")
             .replace(",-12.50,0xFB1E,", ",-12.5,0xFB1E,")
             .replace(",70000,0x1170 0x0001,", ",70001,0x1170 0x0001,")
             .replace("Data 1,1,70,Update Control,unsigned,3,0x0003,2026-06-14T15:10:05.120Z,1,ok",
                      "Data 1,1,70,Update Control,unsigned,,,,1,not read")
             .replace(",8.1.0001,0x8801,2026-06-14T15:10:05.120Z,1,ok", ",,,,1,error -1")
             .replace("Backup Control,split12_4", "Backup Kontrolle,split12_4"))
# Another station, and rows the connected station did not answer for.
restore_seed("other_station", 0, [(0, 0x00020000, 0), (0x8000, 0, 1), (139, 0, 2)],
             snapshot_rows.replace("0x0000 0x0001", "0x0000 0x0002"))

# The splitter of a line listened to: line 0x13 = 19200 Even with a 20 ms tolerance, then steps
# of flags, time, length and bytes.
def steps(*parts):
    return b"\x13\x14" + b"".join(bytes([f]) + struct.pack(">H", t) + bytes([len(d)]) + d
                                  for f, t, d in parts)
read = rtu(1, [3, 0, 0x6B, 0, 3])
answer = rtu(1, [3, 6, 2, 0x2B, 0, 0, 0, 0x64])
write_ = rtu(2, [0x10, 0, 1, 0, 2, 4, 0, 0x0A, 1, 2])
echo = rtu(2, [0x10, 0, 1, 0, 2])
busy = rtu(2, [0x90, 6])
bad = answer[:-1] + bytes([answer[-1] ^ 0x5A])
write("rtu_splitter", "poll", steps((0, 1000, read), (0, 9000, answer)))
write("rtu_splitter", "one_read", steps((0, 1000, read + answer + write_ + echo)))
write("rtu_splitter", "split_answer",
      steps((0, 1000, read[:5]), (0, 2000, read[5:] + answer[:3]), (0, 8000, answer[3:])))
write("rtu_splitter", "noise_first", steps((0, 1000, b"\xff\x00\xfe" + read), (0, 6000, answer)))
write("rtu_splitter", "bad_crc", steps((0, 1000, read + bad + write_), (0, 9000, busy)))
write("rtu_splitter", "unanswered", steps((0, 1000, read), (6, 200, b""), (0, 100, write_)))
write("rtu_splitter", "unsized",
      steps((0, 1000, rtu(1, [0x41, 0x10, 0x20])), (1, 40000, b""), (0, 1000, read)))
write("rtu_splitter", "too_long",
      steps((0, 1000, b"\x01\x41" + b"\x41" * 200), (0, 1000, b"\x41" * 100), (0, 60000, read)))

# Check files: every kind of step in its long form, the short forms and the Virtual map, and
# files with the faults technicians make (a tab, a bracket not closed, a row the map lacks).
write("check_file", "every_step", b"""name: Acceptance after repair
map: data1
stop-on-failure: true
steps:
  - read: [0, 20-25, "Firmware*"]
    name: identity
  - write: {row: 84, value: "1"}
  - wait: 500ms
  - expect: {row: 84, equals: "1"}
  - expect: {row: 0x54, range: [0, 10.5]}
  - expect: {row: "Firmwareversion Empfangsstation", matches: "^3\\\\."}
  - expect: {row: 6, changed: true}
  - console: {send: ver, expect: "^Firmware", wait: 2s}
  - remote: {command: INF, type: 3, serial: 200101, byte: 0, word: 0, expect: "pt:7 "}
  - remote: {command: VER, broadcast: true}
  - compare: {file: reference.csv, rows: [0-5, 84], tolerance: {84: 1, "Messwert*": 0.5}}
  - download: {file: firmware.bin}
  - settime: {}
""")
write("check_file", "short_forms", b"""steps:
- settime
- console: ver
- compare: reference.csv
- download: profile.rpf
- wait: 2min
  name: ""
""")
write("check_file", "virtual_module", b"""name: Module 3
map: virtual
virtual-unit: 3
steps:
  - read: 3000-3021
  - expect:
      row: 3008
      changed: false
  - compare: {file: module.csv, tolerance: 0.25}
  - read: 0
    map: data1
""")
write("check_file", "tab_indented", b"name: x\nsteps:\n\t- wait: 1s\n")
write("check_file", "bracket_open", b"steps:\n  - read: [0, 3\n  - wait: 1s\n")
write("check_file", "unknown_row", b"steps:\n  - read:\n      - 0\n      - Nichts\n")

# Register workbench: a selector (0 CSV map, 1 JSON map, 2 workspace), then the file: every
# type and order, the forms a person writes by hand, and the usual slips.
map_csv = """\
# address base 1
name,table,address,type,order,scale,offset,decimals,unit,writable
Relay 1,coil,1,bit,,1,0,,,1
Door,discrete-input,1,bit,,1,0,,,0
Voltage L1,input-register,1,f32,CDAB,1,0,1,V,0
Energy,input-register,11,u64,HGFEDCBA,0.001,0,3,kWh,0
"Temperature, outside",input-register,20,i16,,0.1,-40,,\u00b0C,0
Set point,holding-register,100,u32,BADC,1,0,,,1
Alarms,holding-register,102,bits 4-7,,1,0,,,1
Serial,holding-register,103,string 8,,1,0,,,0
Total,holding-register,111,f64,GHEFCDAB,1,0,,,1
Status,holding-register,115,hex,,1,0,,,0
"""
map_json = """\
{
  "addressBase": 0,
  "rows": [
    {"name": "Voltage L1", "table": "input-register", "address": 0, "type": "f32", "order": "ABCD", "scale": 1, "offset": 0, "decimals": 1, "unit": "V", "writable": false},
    {"name": "Energy", "table": "input-register", "address": 10, "type": "i64", "order": "GHEFCDAB", "scale": 0.001, "offset": 0, "unit": "kWh", "writable": false},
    {"name": "Relay", "table": "coil", "address": 3, "type": "bit", "scale": 1, "offset": 0, "unit": "", "writable": true},
    {"name": "Mode", "table": "holding-register", "address": 7, "type": "bits 0-3", "scale": 1, "offset": 0, "unit": "", "writable": true}
  ]
}
"""
workspace = """\
{
  "devices": [
    {
      "name": "Energy meter",
      "unit": 30,
      "pollMs": 1000,
      "addressBase": 1,
      "readAcrossGaps": "always",
      "rows": [
        {"name": "Voltage L1", "table": "input-register", "address": 1, "type": "f32", "order": "CDAB", "scale": 1, "offset": 0, "unit": "V", "writable": false}
      ]
    },
    {"name": "Gateway", "unit": 255, "pollMs": 500, "addressBase": 0, "readAcrossGaps": 4, "rows": []}
  ]
}
"""
write("register_map", "csv_every_type", b"\x00" + map_csv.encode("utf-8"))
write("register_map", "csv_by_hand", b"\x00\xef\xbb\xbf# address base 0\r\n# from the manual\r\n"
      b"type, address, name, table, order\r\nf32, 0, Power, holding-register, word-swapped\r\n"
      b"u16, 2, \"Mode \", holding-register,\r\n")
write("register_map", "csv_slips", b"\x00# address base 1\nname,table,address,type\n"
      b"a,holding-register,0,f32\nb,coils,1,bit\n\"c,input-register,2,u16\n")
write("register_map", "json_every_field", b"\x01" + map_json.encode("utf-8"))
write("register_map", "json_slips", b"\x01{\"addressBase\": 1, \"addressBase\": 0, \"rows\": "
      b"[{\"name\": \"a\", \"table\": \"holding-register\", \"address\": 1.5, \"type\": \"f64\", "
      b"\"order\": \"little-endian\"}]}")
write("register_map", "workspace", b"\x02" + workspace.encode("utf-8"))
write("register_map", "workspace_slips", b"\x02{\"devices\": [{\"name\": \"m\", \"unit\": 0, "
      b"\"pollMs\": 5, \"addressBase\": 2, \"readAcrossGaps\": \"never\", \"rows\": {}}]}")
# What the target found once: a byte order mark inside a name, a unit that ends like a number.
write("register_map", "found_invisible_name", b"\x00# address base 0\nname,table,address,type\n"
      b"\xef\xbb\xbfr,discrete-input,1,bit\n")
write("register_map", "found_digit_unit", b"\x00# address base 1\nname,table,address,type,order,unit\n"
      b"Set point,holding-register,970,u32,BADC,1\n")
