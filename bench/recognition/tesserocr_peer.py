"""A warm tesserocr engine, as a Python OCR tool keeps one, for the text
recognition benchmark.

Reads one request a line on standard input: the path of a raw 8-bit grey
image, its width and its height; or, started with --files, the path of an
image file, read as tesserocr reads a file (its default layout, as it is). Answers each with one line of JSON: the wall
and processor seconds of the recognition alone, and the text with its
whitespace collapsed. Started with OMP_THREAD_LIMIT=1 it runs on one thread.
"""
import json
import sys
import time

import tesserocr


def main():
    api = tesserocr.PyTessBaseAPI(lang="eng", psm=tesserocr.PSM.AUTO, oem=tesserocr.OEM.LSTM_ONLY)
    print(json.dumps({"ready": True}), flush=True)
    files = "--files" in sys.argv[1:]
    for line in sys.stdin:
        if files:
            path = line.rstrip("\n")
            wall = time.perf_counter()
            cpu = time.process_time()
            api.SetImageFile(path)
        else:
            path, width, height = line.split()
            with open(path, "rb") as image:
                data = image.read()
            wall = time.perf_counter()
            cpu = time.process_time()
            api.SetImageBytes(data, int(width), int(height), 1, int(width))
        api.SetSourceResolution(96)
        text = api.GetUTF8Text()
        wall = time.perf_counter() - wall
        cpu = time.process_time() - cpu
        print(json.dumps({"wall": wall, "cpu": cpu, "text": " ".join(text.split())}), flush=True)


if __name__ == "__main__":
    main()
