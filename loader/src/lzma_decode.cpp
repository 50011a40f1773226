#include "loader/lzma_decode.h"

static_assert(lzma_probs_count(1, 2) == 7990, "probability layout of the SDK decoder");

bool lzma_decode(const lzma_decoder_state &state, const uint8_t *input, size_t input_length,
                 uint8_t *output, size_t output_length)
{
	CLzmaDec dec;
	LzmaDec_Construct(&dec);
	dec.prop.lc = state.lc;
	dec.prop.lp = state.lp;
	dec.prop.pb = state.pb;
	// The whole output is the dictionary: a distance is valid as far back as
	// bytes were written, whatever dictionary size the header names.
	dec.prop.dicSize = static_cast<UInt32>(output_length);
	dec.probs = state.probs;
	dec.numProbs = lzma_probs_count(state.lc, state.lp);
	dec.dic = output;
	dec.dicBufSize = output_length;
	LzmaDec_Init(&dec);
	// The caller has set every probability to its initial value already;
	// skip the decoder's second pass over the array.
	dec.needInitState = 0;
	dec.state = 0;
	dec.reps[0] = dec.reps[1] = dec.reps[2] = dec.reps[3] = 1;

	SizeT consumed = input_length;
	ELzmaStatus status;
	SRes res = LzmaDec_DecodeToDic(&dec, output_length, input, &consumed, LZMA_FINISH_ANY,
	                               &status);
	// Running out of input, also in the range coder's start or its final
	// normalisation, leaves the stream undecodable.
	return res == SZ_OK && status != LZMA_STATUS_NEEDS_MORE_INPUT;
}
