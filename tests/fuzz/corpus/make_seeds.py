#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into the directories beside
this script: valid frames, datagrams, access-point lists and INI files in
each encoding, laid out the way each target reads its input with libFuzzer's
FuzzedDataProvider (numbers from the end, texts and bytes from the front).

Run it again after changing how a target reads its input."""

import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def catalogue_commands():
    """The number of commands in the catalogue: the reply target's routine
    index runs over them, and the index past them picks the frame check."""
    path = os.path.join(HERE, "..", "..", "..", "protocol", "catalogue.h")
    with open(path, encoding="utf-8") as source:
        text = source.read()
    table = text[text.index("kCommands[] = {"):]
    table = table[:table.index("};")]
    return sum(1 for line in table.splitlines() if line.strip().startswith("{CMD_"))


ROUTINES = catalogue_commands()


class Input:
    """Builds one input the way FuzzedDataProvider takes it apart."""

    def __init__(self):
        self.front = bytearray()
        self.popped = []  # bytes in the order they are taken from the end

    def number(self, value, size):
        for shift in reversed(range(size)):
            self.popped.append((value >> (8 * shift)) & 0xFF)
        return self

    def byte(self, value):  # a range of at most 256 values
        return self.number(value & 0xFF, 1)

    def word(self, value):  # a range of at most 65536 values
        return self.number(value & 0xFFFF, 2)

    def int32(self, value):
        return self.number(value & 0xFFFFFFFF, 4)

    def flag(self, value):
        return self.byte(1 if value else 0)

    def text(self, data):
        self.front += data.replace(b"\\", b"\\\\") + b"\\ "
        return self

    def raw(self, data):
        self.front += data
        return self

    def bytes(self):
        return bytes(self.front) + bytes(reversed(self.popped))


def frame(cmd, payload=b"", result=0):
    body = struct.pack("<HHii", 0x55AA, cmd, result, len(payload)) + payload
    return body + struct.pack("<I", sum(body) & 0xFFFFFFFF)


def field(text, width):
    return text + bytes(width - len(text))


def eth0(dhcp, ip, mask, gw, dns):
    return struct.pack("<i", dhcp) + b"".join(field(t, 20) for t in (ip, mask, gw, dns))


def mqtt(cfgfile, appid, appkey, url, devsno):
    return field(cfgfile, 32) + field(appid, 128) + field(appkey, 128) + field(url, 256) + \
        field(devsno, 32)


def file_info(name, size, crc):
    return field(name, 32) + struct.pack("<II", size, crc)


AP_LIST = (b"MAC\tCH\tSIGNAL\tENCRYPTION\tSSID\n"
           b"AA:BB:CC:00:00:01\t6\t-40\tWPA2-PSK/AES\tOffice\n"
           b"AA:BB:CC:00:00:02\t11\t-71\tNONE\tGuest\n"
           b"AA:BB:CC:00:00:03\t1\t-80\tWPA2-PSK/AES\t\xe5\x8a\x9e\xe5\x85\xac\xe5\xae\xa4\n")
VERSION = b"QX740 V2.3.1 build 20261201"
PRINTER = b"MFG:ACME;MDL:Inkmaster 740;CMD:PJL,PCL,URF;CLS:PRINTER;"
MQTT = mqtt(b"mqtt.ini", b"app-0001", b"k3y", b"mqtts://print.example.com:8883", b"SN0001")


def reply_seeds():
    seeds = {}

    def routine(index, mode=0, dhcp=False):
        return Input().byte(index).byte(mode).flag(dhcp)

    seeds["sysinfo"] = routine(0).raw(frame(1, VERSION))
    seeds["usbinfo_no_printer"] = routine(1).raw(frame(2, result=2))
    seeds["usbinfo"] = routine(1).raw(frame(2, PRINTER))
    seeds["restart_read_fails"] = routine(2, mode=3).raw(frame(3))
    seeds["set_eth0"] = routine(3, dhcp=True).text(b"192.168.1.100").text(
        b"255.255.255.0").text(b"192.168.1.1").text(b"8.8.8.8").raw(frame(20, result=7))
    seeds["ap_list"] = routine(4).raw(frame(41, AP_LIST))
    seeds["wifi_set_network"] = routine(5).raw(
        field(b"Office", 64) + bytes(40) + field(b"secret", 32)).raw(frame(42))
    seeds["wifi_set_ip"] = routine(6).raw(
        eth0(0, b"10.0.0.5", b"255.0.0.0", b"10.0.0.1", b"10.0.0.1")).raw(frame(43))
    seeds["mqtt_get"] = routine(7).raw(field(b"mqtt.ini", 576)).raw(frame(50, MQTT))
    seeds["mqtt_get_short"] = routine(7).raw(field(b"config.ini", 576)).raw(
        frame(50, MQTT[:100]) + b"\x00\x01\x02")
    seeds["mqtt_set"] = routine(8).raw(MQTT).raw(frame(51))
    seeds["upload_start"] = routine(9).text(b"qx740_fw.bin").int32(5000).int32(123456).raw(
        frame(100))
    chunk = bytes(range(256)) * 8
    seeds["upload_tran"] = routine(10).int32(2048).word(2048 + 2).raw(chunk).raw(frame(101))
    seeds["upload_crc_mismatch"] = routine(11).raw(frame(102, result=4))
    seeds["check_worked_example"] = Input().byte(ROUTINES).flag(True).word(0).int32(0).raw(
        frame(20, result=5))
    seeds["check_wrong_order"] = Input().byte(ROUTINES).flag(False).word(1).int32(0).raw(
        b"\x55\xAA" + frame(1)[2:])
    seeds["build"] = Input().byte(13).flag(False).word(101).int32(0).raw(
        b"\x00\x08\x00\x00\x01\x02")
    return seeds


def announcement(bluetooth, wifi, name, version, mac):
    return struct.pack("<ii", bluetooth, wifi) + field(name, 32) + field(version, 32) + \
        field(mac, 20)


def announcement_seeds():
    box = announcement(1, 1, b"QX740", b"V2.3.1", b"00:11:22:33:44:55")
    plain = announcement(0, -1, b"QX740-E", b"V2.0.0", b"00:11:22:33:44:56")

    def datagram(data, whole=True):
        seed = Input().byte(0).flag(whole)
        if not whole:
            seed.byte(len(data))
        return seed.raw(data)

    def sender(seed, address, utf8=True):
        return seed.byte(1).text(address).flag(utf8)

    seeds = {}
    seed = datagram(box)
    sender(seed, b"192.168.1.23")
    seeds["one_box"] = seed
    seed = datagram(plain)
    for address in (b"192.168.1.23", b"192.168.1.24", b"192.168.1.23"):
        sender(seed, address)
    seed.byte(2).text(b"192.168.1.24")
    seeds["two_boxes"] = seed
    seeds["short_datagram"] = datagram(box[:91], whole=False)
    seed = sender(Input(), b"f\x00e\x008\x000\x00:\x00:\x001\x00", utf8=False)
    seed.byte(3).byte(0)
    seeds["ipv6_sender_then_clear"] = seed
    return seeds


def ap_list_seeds():
    return {
        "scan": AP_LIST,
        "crlf": AP_LIST.replace(b"\n", b"\r\n"),
        "no_final_lf": AP_LIST + b"AA:BB:CC:00:00:04\t3\t-90\tWEP\tOld",
        "incomplete_line": b"header\nAA:BB\t1\n\n",
        "header_only": b"MAC\tCH\tSIGNAL\tENCRYPTION\tSSID\n",
    }


def text_seeds():
    def ip(text):
        return Input().byte(0).flag(False).text(text)

    seeds = {
        "ip_plain": ip(b"192.168.1.100"),
        "ip_octal_hex": ip(b"0x7f.0.00.01"),
        "ip_all_ones": ip(b"255.255.255.255"),
        "ip_trailing_blank": ip(b"10.0.0.1 "),
        "substr": Input().byte(1).flag(False).text(b"aA").flag(False).text(b"aaaAbA"),
        "strtolist": Input().byte(2).flag(False).text(b"\t").flag(False).text(
            b"AA:BB\t6\t-40\tWPA2\tOffice"),
        "combo_plain": Input().byte(3).flag(False).text(b"mqtt.ini#config.ini#"),
        "combo_quoted": Input().byte(3).flag(False).text(b'"a#b"#"say ""hi"""#c'),
    }
    seed = Input().byte(4).byte(1)  # two items
    for item in (b"a#b", b'"quoted'):
        seed.flag(False).text(item)
    seeds["combo_round_trip"] = seed
    return seeds


CONFIG = (b"[SYSTEM]\r\nLANGUAGE=ENG\r\nMQTT_ID=1\r\nDISPLAY_NAME = 0 \r\nREMOTE=0x1\r\n")
LANGUAGE = ("[ENG]\nk=Device List\nLANGUAGE=English\n; comment\n"
            "[CHS]\nk=\u8bbe\u5907\u5217\u8868\nLANGUAGE=\u4e2d\u6587\n"
            "[Main]\nREMOTE=\"mqtt.ini#config.ini\"\n")


def ini_seed(kind, body, section=0, key=0, through_file=False, value=b"CHS"):
    seed = Input().byte(kind).byte(section).byte(key).byte(0 if through_file else 1).byte(1)
    return seed.text(value).raw(body)


def ini_seeds():
    utf16 = LANGUAGE.encode("utf-16-le")
    return {
        "config_local8bit": ini_seed(3, CONFIG, through_file=True),
        "config_utf16_widened": ini_seed(1, CONFIG, key=3, value=b"  Box 1  "),
        "language_utf8": ini_seed(2, LANGUAGE.encode("utf-8"), section=2, key=4,
                                  value="\u4e2d".encode("utf-8")),
        "language_utf16": ini_seed(0, utf16, section=1, key=1, through_file=True),
        "language_utf16_odd_end": ini_seed(0, utf16 + b"x", section=3, key=2),
        "no_final_line_end": ini_seed(3, b"[ENG]\nk=1", section=1, key=4),
        "empty": ini_seed(2, b"", section=0, key=0, through_file=True),
    }


def box_model_seeds():
    def config(seed, wifi=True, printer=2, faults=()):
        seed.flag(wifi).byte(printer).flag(False).byte(len(faults))
        for fault in faults:
            seed.flag(True).text(fault)
        return seed

    def request(seed, cmd_index, payload, record=True):
        seed.byte(1).flag(False).byte(cmd_index).flag(record)
        if not record:
            seed.word(len(payload))
        return seed.raw(payload)

    def upload(seed, name, data, chunk=2048):
        seed.byte(4).text(name).word(len(data)).raw(data).byte(1).byte(1)
        for _ in range(0, len(data), chunk):
            seed.word(chunk - 1).byte(1)
        return seed

    seeds = {}
    seed = config(Input())
    request(seed, 0, b"")
    request(seed, 3, eth0(0, b"192.168.1.50", b"255.255.255.0", b"192.168.1.1", b"1.1.1.1"))
    request(seed, 7, field(b"mqtt.ini", 576))
    seed.byte(3).raw(MQTT)
    seed.byte(5)
    seeds["session"] = seed
    firmware = bytes((i * 7) & 0xFF for i in range(5000))
    seeds["upload"] = upload(config(Input()), b"qx740_fw.bin", firmware).byte(5)
    seed = config(Input(), wifi=False, printer=0, faults=(b"101:unplug-after:1", b"1:corrupt",
                                                          b"41:refuse:9"))
    upload(seed, b"fw.bin", firmware)
    seed.byte(2)
    request(seed, 4, b"")
    request(seed, 1, b"")
    request(seed, 0, b"")
    seeds["faults_no_wifi"] = seed
    seed = config(Input())
    request(seed, 2, b"")
    request(seed, 0, b"")
    seed.byte(2)
    seed.byte(0).word(20).raw(frame(1) + b"\x00\x00\x00\x00")
    request(seed, 10, struct.pack("<i", 0) + b"abc", record=False)
    seeds["restart_and_raw"] = seed
    return seeds


TARGETS = {
    "reply": reply_seeds,
    "announcement": announcement_seeds,
    "ap_list": ap_list_seeds,
    "text": text_seeds,
    "ini": ini_seeds,
    "box_model": box_model_seeds,
}


def main():
    for target, make in TARGETS.items():
        directory = os.path.join(HERE, target)
        os.makedirs(directory, exist_ok=True)
        for name, seed in make().items():
            data = seed.bytes() if isinstance(seed, Input) else seed
            with open(os.path.join(directory, name), "wb") as out:
                out.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
