#!/bin/sh
# A stand-in that cannot set up its hardware.
exit 1
