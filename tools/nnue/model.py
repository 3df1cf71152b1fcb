#!/usr/bin/python3
"""The net: 768 -> H for each perspective (one weight matrix for both; with
king buckets, K * 768 -> H, each perspective's own king choosing its 768
rows, see reference.KingLayout), SCReLU, then the side to move's H and the
other side's H -> 1, through the output weights of the position's bucket
(by the men on the board).

    acc_p = bias + sum of W[f] over the active features f of perspective p
    k     = reference.bucket_of(men on the board, buckets)
    out   = screlu(acc_us) . O[k, :H] + screlu(acc_them) . O[k, H:] + outBias[k]
    eval  = out * SCALE centipawns, from the side to move

Feature lists are padded with PAD (768; with king buckets the net maps
them to K * 768 + its own PAD, K * 768): W has a last row that is kept at
zero and gets no gradient.

The net is one autograd function with a hand-written backward: on one CPU
core the stock embedding-bag backward (a sort and a dense pass) and the
chain of small element-wise ops over [B, H] tensors were most of a step's
time (about 5x slower). The first layer's weight gradient is a sparse-dense
product, (features x positions) . grad. forward_plain is the same net in
plain operations, for checking the gradients.
"""

import os
import sys

import torch
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reference  # noqa: E402

FEATURES = 768
PAD = FEATURES
SCALE = 400
QA = 255
QB = 64
# Clipping keeps the quantised weights in range: W and bias in int16 with
# room for sums, O within the engine's bound (reference.O_LIMIT) after the
# QB scaling (Net.clip).
W_CLIP = 1.98
BUCKET_CHOICES = (1, 2, 4, 8)


def buckets_of(us, buckets):
    """The output bucket of each position [B] from its feature list [B, 32]
    (one entry a man): as reference.bucket_of."""
    pieces = (us != PAD).sum(1)
    return torch.clamp((pieces - 2).clamp(min=0) // (32 // buckets), max=buckets - 1)


class NetFunction(torch.autograd.Function):
    """The whole net as one autograd function, forward and backward by hand.
    Inputs: us, them [B, 32] int64; k [B] the buckets; W [769, H]; bias [H];
    O [buckets, 2H]; outBias [buckets]."""

    @staticmethod
    def forward(ctx, us, them, k, weight, bias, out_weight, out_bias):
        b, h = us.shape[0], bias.shape[0]
        idx = torch.cat([us, them])
        c = F.embedding_bag(idx, weight, mode="sum")   # [2B, H]: the side to move's rows, then the other's
        c.add_(bias).clamp_(0.0, 1.0)
        v = c * c
        if out_weight.shape[0] == 1:
            o = out_weight[0]
            out = torch.mv(v[:b], o[:h]) + torch.mv(v[b:], o[h:]) + out_bias[0]
        else:
            # Every bucket's output as matrix products ([B, buckets], fast),
            # each position keeping its own: cheaper than gathering a row
            # of O [B, 2H] per position.
            m = F.one_hot(k, out_weight.shape[0]).to(v.dtype)
            out = ((v[:b] @ out_weight[:, :h].t() + v[b:] @ out_weight[:, h:].t()) * m).sum(1) + out_bias[k]
        c.masked_fill_(c >= 1.0, 0.0)                   # SCReLU's slope is 2c inside (0, 1), 0 outside
        ctx.save_for_backward(idx, k, v, c, out_weight)
        ctx.rows = weight.shape[0]
        return out

    @staticmethod
    def backward(ctx, grad):
        idx, k, v, c, out_weight = ctx.saved_tensors
        b, h = grad.shape[0], c.shape[1]
        grad = grad.contiguous()
        grad_acc = torch.empty_like(c)
        if out_weight.shape[0] == 1:
            o = out_weight[0]
            grad_out_weight = torch.cat([torch.mv(v[:b].t(), grad), torch.mv(v[b:].t(), grad)]).unsqueeze(0)
            grad_out_bias = grad.sum().reshape(1)
            torch.outer(grad, 2 * o[:h], out=grad_acc[:b])
            torch.outer(grad, 2 * o[h:], out=grad_acc[b:])
        else:
            mg = F.one_hot(k, out_weight.shape[0]).to(grad.dtype) * grad.unsqueeze(1)   # [B, buckets]
            grad_out_weight = torch.cat([mg.t() @ v[:b], mg.t() @ v[b:]], 1)
            grad_out_bias = mg.sum(0)
            torch.mm(mg, 2 * out_weight[:, :h], out=grad_acc[:b])
            torch.mm(mg, 2 * out_weight[:, h:], out=grad_acc[b:])
        grad_acc.mul_(c)
        n, k = idx.shape
        positions = torch.arange(n).repeat_interleave(k)
        transposed = torch.sparse_coo_tensor(torch.stack([idx.reshape(-1), positions]),
                                             torch.ones(n * k, dtype=grad.dtype), (ctx.rows, n))
        grad_weight = torch.sparse.mm(transposed, grad_acc)
        grad_weight[-1].zero_()
        return None, None, None, grad_weight, grad_acc.sum(0), grad_out_weight, grad_out_bias


def screlu(x):
    return torch.clamp(x, 0.0, 1.0).square()


def forward_plain(net, us, them):
    """The same net in plain torch operations: slower, for checking
    NetFunction's gradients."""
    w = net.ft_weight.clone()
    w = torch.cat([w[:-1], torch.zeros_like(w[-1:])])
    acc_us = w[net.king_map(us)].sum(1) + net.ft_bias
    acc_them = w[net.king_map(them)].sum(1) + net.ft_bias
    h = net.hidden
    k = buckets_of(us, net.buckets)
    o = net.out_weight[k]
    return (screlu(acc_us) * o[:, :h]).sum(1) + (screlu(acc_them) * o[:, h:]).sum(1) + net.out_bias[k]


class Net(torch.nn.Module):
    def __init__(self, hidden=256, buckets=1, kings=None):
        super().__init__()
        if buckets not in BUCKET_CHOICES:
            raise ValueError(f"{buckets} output buckets: one of {BUCKET_CHOICES}")
        self.hidden = hidden
        self.buckets = buckets
        self.kings = kings or reference.KING_LAYOUTS["none"]
        rows = self.kings.features
        self.ft_weight = torch.nn.Parameter(torch.empty(rows + 1, hidden))
        self.ft_bias = torch.nn.Parameter(torch.empty(hidden))
        self.out_weight = torch.nn.Parameter(torch.empty(buckets, 2 * hidden))
        self.out_bias = torch.nn.Parameter(torch.zeros(buckets))
        # By the own king's square: the first row of its bucket, and 7 where
        # the files turn round.
        self.register_buffer("king_base", torch.from_numpy(self.kings.bucket_of_square * FEATURES), persistent=False)
        self.register_buffer("king_flip", torch.from_numpy(self.kings.flip.astype("int64") * 7), persistent=False)
        with torch.no_grad():
            # Accumulators start small and mostly inside SCReLU's slope.
            self.ft_weight.uniform_(-0.05, 0.05)
            self.ft_weight[-1].zero_()
            self.ft_bias.fill_(0.1)
            self.out_weight.uniform_(-0.1, 0.1)

    def king_map(self, lists):
        """Feature lists [B, 32] (768 features, PAD-padded) as rows of W: as
        reference.KingLayout.map."""
        if self.kings.plain:
            return lists
        own_king = (lists >= 320) & (lists < 384)
        king = torch.where(own_king, lists - 320, torch.full_like(lists, -1)).amax(1)
        mapped = self.king_base[king].unsqueeze(1) + (lists ^ self.king_flip[king].unsqueeze(1))
        return torch.where(lists == PAD, torch.full_like(lists, self.kings.features), mapped)

    def forward(self, us, them):
        """Raw output (eval / SCALE) from the side to move, [B]: us and them
        are the feature lists [B, 32] of the side to move's perspective and
        the other's."""
        return NetFunction.apply(self.king_map(us), self.king_map(them), buckets_of(us, self.buckets),
                                 self.ft_weight, self.ft_bias, self.out_weight, self.out_bias)

    def load_state_dict(self, state, strict=True):
        """Also takes the state of a net saved before buckets (O [2H], outBias [])."""
        state = dict(state)
        if state["out_weight"].dim() == 1:
            state["out_weight"] = state["out_weight"].unsqueeze(0)
            state["out_bias"] = state["out_bias"].reshape(1)
        return super().load_state_dict(state, strict)

    def clip(self, qb=QB):
        """Clips the weights into the range the quantised net can hold, its
        output weights stored in steps of 1 / qb; after every optimiser step."""
        with torch.no_grad():
            self.ft_weight.clamp_(-W_CLIP, W_CLIP)
            self.ft_weight[-1].zero_()
            self.ft_bias.clamp_(-W_CLIP, W_CLIP)
            self.out_weight.clamp_(-reference.O_LIMIT / qb, reference.O_LIMIT / qb)


def loss_fn(out, score, result, lam, power=2.0):
    """Mean |sigmoid(eval / K) - target|^power with K = SCALE, the target
    mixing the search's score (cp) and the game's result (0, 0.5, 1), both
    from the side to move."""
    pred = torch.sigmoid(out)
    target = lam * torch.sigmoid(score / SCALE) + (1 - lam) * result
    return (pred - target).abs().pow(power).mean()
